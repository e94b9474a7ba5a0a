// The second rule set of the sequencer: the rules of the ProTracker-style
// trackers that made four-channel modules. The show's sequencer
// (sequencer.h) stays as it is; these rules replace it per tick when
// `sequencerRules` says so. Only what a tick decides differs (notes,
// periods, volumes, the song position and the length of the tick); the
// mixer, its devices and its 8-bit mix are the player's.
//
// Time: a row lasts `speed` ticks, a tick 2.5 / `tempo` seconds. The mixer
// interrupt rate is the player's; the tick is met by counting interrupts,
// with the fraction of an interrupt carried from tick to tick.
#pragma once

#include <cstdint>

#include "modplayer/module.h"
#include "modplayer/player_state.h"

namespace modplayer {

enum class SequencerRules : uint8_t { Show, Tracker };

// Which sequencer the mixer's tick runs; the show never changes it.
extern SequencerRules sequencerRules;

constexpr uint8_t kTrackerDefaultSpeed = 6;
constexpr uint8_t kTrackerDefaultTempo = 125;
// Fxx from this value on sets the tempo, below it the speed.
constexpr uint8_t kFirstTempo = 0x20;
// The period range of the trackers' three octaves, B-3 to C-1.
constexpr uint16_t kTrackerMinPeriod = 113;
constexpr uint16_t kTrackerMaxPeriod = 856;
constexpr int kNoteCount = 36;
constexpr uint8_t kNoNote = 0xFF;
constexpr int kFinetuneCount = 16;
// A restart byte of 127 (or one past the song's end) means none.
constexpr uint8_t kNoRestart = 127;
constexpr uint16_t kRestartAt31 = 951;
// The Soundtrackers kept their timer's speed in that byte (at 471 in a
// module of 15 instruments): 120 is the usual 125 BPM.
constexpr uint16_t kTimerSpeedAt15 = 471;
constexpr uint8_t kDefaultTimerSpeed = 120;
constexpr uint16_t kFinetuneInRecord = 24;

// One channel as the tracker rules keep it; the mixer's ChannelState gets
// the period and volume of each tick from it.
struct TrackerVoice {
  uint16_t period = 0;       // the note's period, which slides move; 0 none
  uint16_t outPeriod = 0;    // this tick's, with arpeggio, vibrato, glissando
  uint16_t mixedPeriod = 0;  // the one the mixer's step was computed for
  uint8_t volume = 0;        // 0..64, which slides move
  uint8_t outVolume = 0;     // this tick's, with tremolo and a cut
  uint8_t instrument = 0;    // the last instrument number, 0 none
  uint8_t finetune = 0;      // 0..15; 8..15 stand for -8..-1
  uint8_t pendingSlot = 0;   // a sample swap waiting for the running sample's loop
  uint8_t struckSlot = 0;    // the slot whose sample the last note started
  uint16_t lastPosition = 0; // the mixer's position at the last tick, to see a loop come round
  // This row's cell.
  uint16_t cellPeriod = 0;
  uint8_t cellInstrument = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
  // Effect memories.
  uint16_t portaTarget = 0;
  uint8_t portaSpeed = 0;
  uint8_t vibratoSpeed = 0, vibratoDepth = 0, vibratoPos = 0, vibratoWave = 0;
  uint8_t tremoloSpeed = 0, tremoloDepth = 0, tremoloPos = 0, tremoloWave = 0;
  uint8_t glissando = 0;
  uint8_t offsetMemory = 0;
  uint8_t loopRow = 0, loopCount = 0;
};

struct TrackerState {
  uint8_t order = 0;          // 0-based order position now playing
  uint8_t row = 0;            // row now playing
  const uint8_t* pattern = kEmptyPattern;  // the one at `order`, as the song names it
  uint8_t tick = 0;           // tick within the row, 0 first
  uint8_t speed = kTrackerDefaultSpeed;
  uint16_t tempo = kTrackerDefaultTempo;  // BPM, whole: what a status shows
  uint32_t tempoSixteenths = kTrackerDefaultTempo * 16u;  // what the ticks are timed by
  uint8_t restart = 0;        // where the song goes on after its last position
  bool vblankTiming = false;  // every Fxx is a speed (trackers before tempo)
  bool breakToRowZero = false; // Dxx breaks to row 0 whatever xx (NoiseTracker and before)
  // Row end: a jump (B), a break (D), a pattern loop (E6), a delay (EE).
  bool jump = false;
  uint8_t jumpOrder = 0;
  bool brk = false;
  uint8_t breakRow = 0;
  bool loopJump = false;
  uint8_t loopTarget = 0;
  uint8_t delayPending = 0;   // EEx of this row
  uint8_t delayLeft = 0;      // repeats of the row still to come
  bool delayAtTarget = false; // the delay is spent where the row jumps to
  bool repeating = false;     // this pass of the row is a repeat: no notes struck
  bool moved = true;          // started or sought since a host was last shown the position
  uint32_t tickRemainder = 0; // fractions of an interrupt carried to the next tick
  // A tick's length in interrupts, whole and the rest, for the tick length
  // (tempo by timer divisor) they were divided out for: the division is
  // made again only when that changes (0: none kept).
  uint32_t tickLength = 0;
  uint32_t tickWhole = 0;
  uint32_t tickRest = 0;
  // Channels by bit (channel 1 bit 0): those whose effect works on the
  // ticks after the row's first, and those with a sample swap waiting.
  // Only they are visited on those ticks. Any other channel's mixer record
  // holds its voice's period, volume and instrument, which a new row's
  // empty cell then leaves as they are; before the first row, none does.
  uint8_t runningEffects = 0x0F;
  uint8_t swapsWaiting = 0;
  uint32_t songEnds = 0;      // times the song came round (a row played again)
  uint32_t rowsPlayed = 0;
  uint16_t loopCounts = 0;    // the voices' loop counts packed, four bits each (channel 1 lowest)
  TrackerVoice voices[kChannelCount];  // before the large tables: what every tick reads
  // The instruments' volumes (at most 64) and finetunes as these rules
  // read them, taken at the song's start.
  uint8_t slotVolumes[kSlotCount + 1] = {};
  uint8_t slotFinetunes[kSlotCount + 1] = {};
  // Rows played in this pass (those marked with its number), and the
  // channels' pattern loop counts when they were: a row comes again as the
  // song coming round only with the loops where they were, as players
  // detect a song's end. A new pass clears the marks only when its number
  // comes round.
  struct RowVisit {
    uint16_t pass = 0;
    uint16_t loops = 0;
  };
  uint16_t pass = 1;
  RowVisit visits[kOrderCount][kRowsPerPattern] = {};
};

extern TrackerState tracker;

// Whether a module with these four signature bytes holds 31 instruments
// by `rules`: the show's player takes "M." and "FL" alone; the trackers'
// rules also the other four-channel signatures of 31-instrument trackers.
bool ReadsAsThirtyOne(const uint8_t* signature, SequencerRules rules);

// The period of `note` (0..35) at `finetune` (0..15).
uint16_t NotePeriod(uint8_t finetune, uint8_t note);
// The note nearest to `period` in the untuned table; kNoNote outside it.
uint8_t NoteOfPeriod(uint16_t period);

// Sets `state` to the start of the loaded song (position 0, row 0, speed 6,
// tempo 125, the first tick due).
void StartTrackerSong(TrackerState& state);
// One tick on `state`, writing the mixer's channels `out` (four records),
// which keep between ticks what the ticks wrote (the mixer moves only its
// sample position). Gives the interrupts until the next tick at
// `timerDivisor`.
uint16_t TrackerTick(TrackerState& state, ChannelState* out, uint16_t timerDivisor);
// The mixer's tick under tracker rules: the global state and channels,
// and the tick countdown reloaded. The show's fields of PlayerState that a
// host reads (orderPos, rowPos, speed, patternPointer) follow the tracker
// position.
void TrackerSequencerTick();
// Goes to the first row of order position `order` (0-based), as a jump
// would; the song's pass starts over there.
void TrackerSeekOrder(TrackerState& state, uint8_t order);

}  // namespace modplayer
