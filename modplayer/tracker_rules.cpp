// Tracker rules, tick by tick. Runs inside the timer interrupt (and, for a
// song's length, outside it on a state of its own): everything it touches
// is the state and channels it is given and the loaded song.
//
// Where the two reference players read a module differently, these rules
// follow the one that reads it as ProTracker does (openmpt123 for the
// "M.K." modules of ProTracker; noted where it matters).
#include "modplayer/tracker_rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "modplayer/sequencer.h"
#include "platform/clock.h"

namespace modplayer {

SequencerRules sequencerRules = SequencerRules::Show;
TrackerState tracker;

namespace {

// The untuned periods of C-1 to B-3 as the trackers have them.
constexpr uint16_t kUntunedPeriods[kNoteCount] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// Finetune f moves a note by f/8 of a semitone. The trackers' tables were
// rounded by hand; these are the exact values rounded, which differ from
// them by at most one period (a fraction of a cent to a few cents).
// A little beyond the ends still counts as the end notes, as a tracker's
// rounding would put them.
constexpr uint16_t kLowestNotePeriod = kTrackerMinPeriod - 3;
constexpr uint16_t kHighestNotePeriod = kTrackerMaxPeriod + 24;

struct PeriodTables {
  uint16_t periods[kFinetuneCount][kNoteCount];
  uint8_t nearestNote[kHighestNotePeriod + 1];  // by untuned period; kNoNote outside the notes
  PeriodTables() {
    // The periods fall with the notes: going up the periods, the nearest
    // note only moves down, to the lower note on a tie.
    int best = kNoteCount - 1;
    for (int p = 0; p <= kHighestNotePeriod; ++p) {
      while (best > 0 && std::abs(kUntunedPeriods[best - 1] - p) <= std::abs(kUntunedPeriods[best] - p)) --best;
      nearestNote[p] = p < kLowestNotePeriod ? kNoNote : static_cast<uint8_t>(best);
    }
    for (int f = 0; f < kFinetuneCount; ++f) {
      int steps = f < 8 ? f : f - 16;
      for (int n = 0; n < kNoteCount; ++n)
        periods[f][n] = f == 0 ? kUntunedPeriods[n]
                               : static_cast<uint16_t>(std::lround(kUntunedPeriods[n] * std::pow(2.0, -steps / 96.0)));
    }
  }
};
const PeriodTables kPeriodTables;

// A half period of the vibrato's and tremolo's sine, 32 steps.
constexpr uint8_t kSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                               255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// Effects (low nibble of a cell's byte 2) and the E effects (parameter's
// high nibble).
constexpr uint8_t kArpeggio = 0x0, kPortaUp = 0x1, kPortaDown = 0x2, kTonePorta = 0x3, kVibrato = 0x4,
                  kTonePortaSlide = 0x5, kVibratoSlide = 0x6, kTremolo = 0x7, kPanning = 0x8,
                  kSampleOffset = 0x9, kVolumeSlide = 0xA, kJump = 0xB, kVolume = 0xC, kBreak = 0xD,
                  kExtended = 0xE, kSpeed = 0xF;
constexpr uint8_t kFilter = 0x0, kFineUp = 0x1, kFineDown = 0x2, kGlissando = 0x3, kVibratoWave = 0x4,
                  kFinetune = 0x5, kPatternLoop = 0x6, kTremoloWave = 0x7, kRetrigger = 0x9, kFineVolumeUp = 0xA,
                  kFineVolumeDown = 0xB, kNoteCut = 0xC, kNoteDelay = 0xD, kPatternDelay = 0xE, kInvertLoop = 0xF;
// Waveform bit 2: the position does not restart at a new note.
constexpr uint8_t kKeepWavePosition = 0x04;

// The Soundtrackers' timer: 709379 x 125 / 50 (the CIA's rate scaled to
// 125 BPM at 50 ticks a second), and the byte counted down from 240 in
// steps of 122.
constexpr uint32_t kSoundtrackerTempoDividend = 1773447;
constexpr uint32_t kSoundtrackerTimerBase = 240;
constexpr uint32_t kSoundtrackerTimerStep = 122;

uint8_t SlotFinetune(unsigned n) {
  if (!song.moduleHeader || !NamesSlot(n)) return 0;
  return song.moduleHeader[kInstrumentRecordsAt + kInstrumentRecordSize * (n - 1) + kFinetuneInRecord] & 0x0F;
}

// A new pass of the song: no row played in it yet. The marks are cleared
// only when the pass number comes round.
void StartPass(TrackerState& s) {
  if (++s.pass != 0) return;
  for (auto& order : s.visits) std::fill(std::begin(order), std::end(order), TrackerState::RowVisit{});
  s.pass = 1;
}

// The song's length as these rules read it: positions 0..length-1, and no
// more than the order table holds. A length of 0 is the first position
// alone, as ProTracker plays it and openmpt123 reads it (modplay reads it
// so in every path).
int SongPositions() { return std::clamp<int>(song.songLength, 1, kOrderCount); }

const uint8_t* PatternAt(int order) {
  uint8_t number = song.orderList[order + 1];
  const uint8_t* block = number < kMaxPatterns ? song.patternTable[number] : nullptr;
  return block ? block : kEmptyPattern;
}

// The slot's sample from its start (or `offset` bytes in), with its loop.
void StrikeSample(ChannelState& ch, const SampleSlot& slot, uint32_t offset) {
  if (!slot.sampleData) {
    ch.sampleData = nullptr;
    return;
  }
  ch.loopStart = slot.loopStart;
  ch.loopEnd = slot.loopEnd;
  ch.sampleEnd = slot.sampleEnd;
  ch.sampleData = slot.sampleData;
  ch.sampleStart = slot.sampleStart;
  ch.fractionAccumulator = 0;
  uint32_t at = slot.sampleStart + offset;
  if (at >= slot.sampleEnd) {
    // An offset at or past the end: a looping sample goes on in its loop,
    // any other plays nothing (as the trackers' hardware did it).
    if (slot.loopStart == 0) {
      ch.sampleData = nullptr;
      return;
    }
    ch.sampleEnd = slot.loopEnd;
    at = slot.loopStart;
  }
  ch.position = static_cast<uint16_t>(at);
}

// The running sample is replaced by the slot's loop (a sample swap): the
// mixer goes on in the new sample's loop, or falls silent if it has none.
void SwapToLoop(ChannelState& ch, const SampleSlot& slot) {
  if (!slot.sampleData || slot.loopStart == 0) {
    ch.sampleData = nullptr;
    return;
  }
  ch.sampleData = slot.sampleData;
  ch.sampleStart = slot.sampleStart;
  ch.loopStart = slot.loopStart;
  ch.loopEnd = slot.loopEnd;
  ch.sampleEnd = slot.loopEnd;
  ch.position = slot.loopStart;
}

// A note: the slot's sample (the channel's instrument unless another is
// given) from its start, or `offset` bytes in.
void Strike(TrackerVoice& v, ChannelState& ch, uint32_t offset, uint8_t slot) {
  v.pendingSlot = 0;
  v.struckSlot = slot;
  if (!NamesSlot(slot)) {
    ch.sampleData = nullptr;
    return;
  }
  StrikeSample(ch, song.sampleTable[slot], offset);
  v.lastPosition = ch.position;
}
void Strike(TrackerVoice& v, ChannelState& ch, uint32_t offset) { Strike(v, ch, offset, v.instrument); }

// A retrigger strikes again the sample that plays, also where an
// instrument number alone has named another (whose swap it then cancels),
// as openmpt123 plays it.
void Retrigger(TrackerVoice& v, ChannelState& ch) { Strike(v, ch, 0, v.struckSlot ? v.struckSlot : v.instrument); }

uint32_t SampleOffset(TrackerVoice& v) {
  if (v.effect != kSampleOffset) return 0;
  if (v.param != 0) v.offsetMemory = v.param;
  return static_cast<uint32_t>(v.offsetMemory) << 8;  // xx is the offset's high byte
}

// ProTracker's waveforms: 0 sine, 1 ramp down, 2 and 3 square; bit 7 of
// the position is the negative half.
int WaveValue(uint8_t wave, uint8_t pos) {
  int index = (pos >> 2) & 0x1F;
  int value;
  switch (wave & 0x03) {
    case 0: value = kSine[index]; break;
    case 1: value = (pos & 0x80) ? 255 - index * 8 : index * 8; break;
    default: value = 255; break;
  }
  return (pos & 0x80) ? -value : value;
}

uint16_t ClampPeriod(int p) { return static_cast<uint16_t>(std::clamp<int>(p, kTrackerMinPeriod, kTrackerMaxPeriod)); }

// Notes outside the three octaves (periods some other trackers wrote) keep
// their own period; slides still stop at the limits.
uint16_t PeriodOfCell(const TrackerVoice& v, uint16_t cellPeriod) {
  uint8_t note = NoteOfPeriod(cellPeriod);
  // The table by period gives notes only.
  return note == kNoNote ? cellPeriod : kPeriodTables.periods[v.finetune & 0x0F][note];
}

// The tick's volume slide by the effect's parameter, heard at once.
void VolumeSlide(TrackerVoice& v) {
  uint8_t up = v.param >> 4, down = v.param & 0x0F;
  // Up wins where both are given, as in ProTracker.
  if (up) {
    v.volume = static_cast<uint8_t>(std::min<int>(v.volume + up, kMaxVolume));
  } else {
    v.volume = static_cast<uint8_t>(std::max<int>(v.volume - down, 0));
  }
  v.outVolume = v.volume;
}

void TonePortamento(TrackerVoice& v) {
  if (v.portaTarget == 0 || v.period == 0) return;
  if (v.period < v.portaTarget) {
    v.period = static_cast<uint16_t>(std::min<int>(v.period + v.portaSpeed, v.portaTarget));
  } else if (v.period > v.portaTarget) {
    v.period = static_cast<uint16_t>(std::max<int>(v.period - v.portaSpeed, v.portaTarget));
  }
  if (v.period == v.portaTarget) v.portaTarget = 0;
  v.outPeriod = v.period;
  if (v.glissando) {
    // Glissando: the nearest semitone of the channel's finetune.
    const uint16_t* table = kPeriodTables.periods[v.finetune];
    for (int n = 0; n < kNoteCount; ++n) {
      if (table[n] <= v.period) {
        v.outPeriod = table[n];
        break;
      }
    }
  }
}

void Vibrato(TrackerVoice& v) {
  if (v.period == 0) return;
  int delta = WaveValue(v.vibratoWave, v.vibratoPos) * v.vibratoDepth / 128;
  v.outPeriod = static_cast<uint16_t>(std::max(1, v.period + delta));
  v.vibratoPos = static_cast<uint8_t>(v.vibratoPos + v.vibratoSpeed * 4);
}

void Tremolo(TrackerVoice& v) {
  int delta = WaveValue(v.tremoloWave, v.tremoloPos) * v.tremoloDepth / 64;
  v.outVolume = static_cast<uint8_t>(std::clamp<int>(v.volume + delta, 0, kMaxVolume));
  v.tremoloPos = static_cast<uint8_t>(v.tremoloPos + v.tremoloSpeed * 4);
}

void Arpeggio(TrackerVoice& v, uint8_t tick) {
  int step = tick % 3 == 1 ? v.param >> 4 : tick % 3 == 2 ? v.param & 0x0F : 0;
  if (step == 0) return;
  const uint16_t* table = kPeriodTables.periods[v.finetune];
  for (int n = 0; n < kNoteCount; ++n) {
    if (table[n] <= v.period) {
      v.outPeriod = table[std::min(n + step, kNoteCount - 1)];
      return;
    }
  }
}

// A tone portamento slides from the channel's period; on a channel that
// has played no note yet there is none, and the note is struck.
bool IsTonePortamento(const TrackerVoice& v) {
  return (v.effect == kTonePorta || v.effect == kTonePortaSlide) && v.period != 0;
}

// The cell's instrument: it sets the volume and finetune. Without a note
// struck now (none in the cell, a tone portamento, or a note delayed) the
// running sample goes on and the new one takes over at the end of its
// loop, or when a sample without a loop ends: ProTracker's sample swap, as
// openmpt123 plays it. A channel already silent stays so.
void TakeInstrument(const TrackerState& s, TrackerVoice& v, ChannelState& ch, bool noteNow) {
  if (unsigned n = v.cellInstrument; n != 0) {
    v.volume = s.slotVolumes[n];
    v.finetune = s.slotFinetunes[n];
    if (!noteNow && n != v.instrument && ch.sampleData) {
      v.pendingSlot = static_cast<uint8_t>(n);
      v.lastPosition = ch.position;  // the loop comes round when the position goes back from here
    }
    v.instrument = static_cast<uint8_t>(n);
  }
  if (v.effect == kExtended && (v.param >> 4) == kFinetune) v.finetune = v.param & 0x0F;
}

// The cell's note: it sets the period and strikes the sample, or under a
// tone portamento becomes its target.
void TakeNote(TrackerVoice& v, ChannelState& ch) {
  if (v.cellPeriod == 0) return;
  if (IsTonePortamento(v)) {
    v.portaTarget = PeriodOfCell(v, v.cellPeriod);
    if (v.portaTarget == v.period) v.portaTarget = 0;
    // A sample that has ended starts again, at the period it had, and
    // slides from there (as openmpt123 plays it).
    if (!ch.sampleData) Strike(v, ch, 0);
    return;
  }
  v.period = PeriodOfCell(v, v.cellPeriod);
  v.outPeriod = v.period;
  if (!(v.vibratoWave & kKeepWavePosition)) v.vibratoPos = 0;
  if (!(v.tremoloWave & kKeepWavePosition)) v.tremoloPos = 0;
  Strike(v, ch, SampleOffset(v));
}

// The effects that work on the ticks after the row's first (and, as in
// ProTracker, on the first ticks of a row repeated by a pattern delay).
void TickEffects(TrackerVoice& v, ChannelState& ch, uint8_t tick, bool repeatedFirstTick) {
  uint8_t x = v.param >> 4, y = v.param & 0x0F;
  switch (v.effect) {
    case kArpeggio:
      if (v.param) Arpeggio(v, tick);
      break;
    case kPortaUp:
      if (v.period) v.outPeriod = v.period = ClampPeriod(v.period - v.param);
      break;
    case kPortaDown:
      if (v.period) v.outPeriod = v.period = ClampPeriod(v.period + v.param);
      break;
    case kTonePorta:
      TonePortamento(v);
      break;
    case kTonePortaSlide:
      TonePortamento(v);
      VolumeSlide(v);
      break;
    case kVibrato:
      Vibrato(v);
      break;
    case kVibratoSlide:
      Vibrato(v);
      VolumeSlide(v);
      break;
    case kTremolo:
      Tremolo(v);
      break;
    case kVolumeSlide:
      VolumeSlide(v);
      break;
    case kExtended:
      switch (x) {
        case kFineUp:
        case kFineDown:
        case kFineVolumeUp:
        case kFineVolumeDown:
          // ProTracker reads these whenever its tick counter is 0: again on
          // each repeat of a delayed row.
          if (!repeatedFirstTick) break;
          if (x == kFineUp && v.period) v.outPeriod = v.period = ClampPeriod(v.period - y);
          if (x == kFineDown && v.period) v.outPeriod = v.period = ClampPeriod(v.period + y);
          if (x == kFineVolumeUp) v.outVolume = v.volume = static_cast<uint8_t>(std::min<int>(v.volume + y, kMaxVolume));
          if (x == kFineVolumeDown) v.outVolume = v.volume = static_cast<uint8_t>(std::max<int>(v.volume - y, 0));
          break;
        case kRetrigger:
          if (y != 0 && tick % y == 0) Retrigger(v, ch);
          break;
        case kNoteCut:
          if (tick == y) v.outVolume = v.volume = 0;
          break;
        case kNoteDelay:
          if (tick == y && !repeatedFirstTick) TakeNote(v, ch);
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

// Whether the cell's effect does anything on the ticks after the row's
// first (TickEffects on a tick from 1 on).
bool WorksBetweenRows(const TrackerVoice& v) {
  switch (v.effect) {
    case kArpeggio:
      return v.param != 0;
    case kPortaUp:
    case kPortaDown:
    case kTonePorta:
    case kTonePortaSlide:
    case kVibrato:
    case kVibratoSlide:
    case kTremolo:
    case kVolumeSlide:
      return true;
    case kExtended: {
      uint8_t x = v.param >> 4, y = v.param & 0x0F;
      return y != 0 && (x == kRetrigger || x == kNoteCut || x == kNoteDelay);
    }
    default:
      return false;
  }
}

// The tick's volume and period to the mixer's channel; the step is
// worked out again only for a period that changed.
void SendTick(TrackerVoice& v, ChannelState& ch) {
  ch.volume = v.outVolume;
  if (v.outPeriod != 0 && v.outPeriod != v.mixedPeriod) {
    ch.period = v.outPeriod;
    ComputeStep(ch);
    v.mixedPeriod = v.outPeriod;
  }
}

// A new row's cell to the mixer's channel, with what a host shows of it.
void SendRow(TrackerVoice& v, ChannelState& ch) {
  ch.effect = v.effect;
  ch.effectParam = v.param;
  ch.instrument = v.instrument;
  SendTick(v, ch);
}

// A tick after the row's first on one channel: its effect from the
// row's period and volume.
void RunTickEffects(TrackerVoice& v, ChannelState& ch, uint8_t tick, bool repeatedFirstTick) {
  v.outPeriod = v.period;
  v.outVolume = v.volume;
  TickEffects(v, ch, tick, repeatedFirstTick);
  SendTick(v, ch);
}

// A sample swap waits for the running sample's loop to come round, or for
// a sample without a loop to end. A note struck since has cancelled it.
[[gnu::noinline]] void WatchSampleSwaps(TrackerState& s, ChannelState* out) {
  for (int c = 0; c < kChannelCount; ++c) {
    TrackerVoice& v = s.voices[c];
    ChannelState& ch = out[c];
    if (v.pendingSlot == 0) {
      s.swapsWaiting &= static_cast<uint8_t>(~(1u << c));
      continue;
    }
    bool loopCameRound = ch.sampleData && ch.loopStart != 0 && ch.sampleEnd == ch.loopEnd && ch.position < v.lastPosition;
    if (!ch.sampleData || loopCameRound) {
      SwapToLoop(ch, song.sampleTable[v.pendingSlot]);
      v.pendingSlot = 0;
      s.swapsWaiting &= static_cast<uint8_t>(~(1u << c));
    }
    v.lastPosition = ch.position;
  }
}

// The song has come round when a row plays again with every pattern loop
// where it was the first time: not while a loop repeats it, and not in a
// song that left a loop half done, which goes on until its loops are where
// they were (openmpt123 measures songs so).
void CountRowVisit(TrackerState& s) {
  TrackerState::RowVisit& visit = s.visits[s.order][s.row];
  if (visit.pass != s.pass) {
    visit = {s.pass, s.loopCounts};
  } else if (visit.loops == s.loopCounts) {
    ++s.songEnds;
    StartPass(s);
    visit = {s.pass, s.loopCounts};
  }
}

uint16_t PackedLoopCounts(const TrackerState& s) {
  uint16_t loops = 0;
  for (int c = 0; c < kChannelCount; ++c) loops = static_cast<uint16_t>(loops | (s.voices[c].loopCount & 0x0F) << (4 * c));
  return loops;
}

// A cell of channel `c` that holds something: its note, instrument and
// first-tick effect.
void TakeCell(TrackerState& s, int c, const uint8_t* cell, ChannelState& ch) {
  TrackerVoice& v = s.voices[c];
  uint16_t period = static_cast<uint16_t>(((cell[0] & 0x0F) << 8) | cell[1]);
  unsigned n = (cell[0] & 0xF0) | (cell[2] >> 4);
  v.cellPeriod = period;
  v.effect = cell[2] & 0x0F;
  v.param = cell[3];
  uint8_t x = v.param >> 4, y = v.param & 0x0F;
  bool delayed = v.effect == kExtended && x == kNoteDelay && y != 0;

  v.cellInstrument = NamesSlot(n) ? static_cast<uint8_t>(n) : 0;
  // A delayed note is struck at its own tick, as openmpt123 plays it:
  // until then the old one sounds on, at the new instrument's volume.
  TakeInstrument(s, v, ch, period != 0 && !IsTonePortamento(v) && !delayed);
  if (!delayed) TakeNote(v, ch);
  v.outPeriod = v.period;

  switch (v.effect) {
    case kTonePorta:
      if (v.param) v.portaSpeed = v.param;
      break;
    case kVibrato:
      if (x) v.vibratoSpeed = x;
      if (y) v.vibratoDepth = y;
      break;
    case kTremolo:
      if (x) v.tremoloSpeed = x;
      if (y) v.tremoloDepth = y;
      break;
    case kPanning:
      // Panning: a four-channel player has the Amiga's fixed sides, and
      // ProTracker never read 8xx. Ignored.
      break;
    case kJump:
      // The last jump of the row counts, and it goes to row 0 unless a
      // break in a later channel names a row: B and D on one row give
      // B's position and D's row when D comes after B, row 0 when B
      // comes after D (ProTracker reads the channels in turn, and so
      // does openmpt123).
      s.jump = true;
      s.jumpOrder = v.param;
      s.breakRow = 0;
      break;
    case kVolume:
      v.volume = std::min<uint8_t>(v.param, kMaxVolume);
      break;
    case kBreak: {
      // Two decimal digits; a row past the pattern's end is its first.
      int row = x * 10 + y;
      s.brk = true;
      s.breakRow = static_cast<uint8_t>(row < kRowsPerPattern && !s.breakToRowZero ? row : 0);
      break;
    }
    case kSpeed:
      // F00 stopped ProTracker 2; both references ignore it, and so do
      // these rules. Modules of 15 instruments come from the
      // Soundtrackers, which knew no tempo effect: a value from 20h is
      // no speed of theirs either, and changes nothing (as openmpt123
      // reads them; xmp takes it as a speed).
      if (v.param == 0) break;
      if (v.param < kFirstTempo) {
        s.speed = v.param;
      } else if (!s.vblankTiming) {
        s.tempo = v.param;
        s.tempoSixteenths = v.param * 16u;
      }
      break;
    case kExtended:
      switch (x) {
        case kFilter:
          // The Amiga's output filter: a listener's setting, not the song's.
          break;
        case kFineUp:
          if (v.period) v.outPeriod = v.period = ClampPeriod(v.period - y);
          break;
        case kFineDown:
          if (v.period) v.outPeriod = v.period = ClampPeriod(v.period + y);
          break;
        case kGlissando:
          v.glissando = y;
          break;
        case kVibratoWave:
          v.vibratoWave = y;
          break;
        case kTremoloWave:
          v.tremoloWave = y;
          break;
        case kPatternLoop:
          if (y == 0) {
            v.loopRow = s.row;
          } else if (v.loopCount == 0) {
            v.loopCount = y;
            s.loopJump = true;
            s.loopTarget = v.loopRow;
          } else if (--v.loopCount != 0) {
            s.loopJump = true;
            s.loopTarget = v.loopRow;
          }
          s.loopCounts = PackedLoopCounts(s);
          break;
        case kRetrigger:
          // Tick 0 strikes only a row without a note: one with a note was
          // struck just now.
          if (y != 0 && period == 0) Retrigger(v, ch);
          break;
        case kFineVolumeUp:
          v.volume = static_cast<uint8_t>(std::min<int>(v.volume + y, kMaxVolume));
          break;
        case kFineVolumeDown:
          v.volume = static_cast<uint8_t>(std::max<int>(v.volume - y, 0));
          break;
        case kNoteCut:
          if (y == 0) v.volume = 0;
          break;
        case kPatternDelay:
          // The last delay of the row counts; none is taken during one.
          if (s.delayLeft == 0) s.delayPending = y;
          break;
        case kInvertLoop:
          // ProTracker's "funk repeat" inverts loop bytes in the sample
          // itself; the references differ on it and few songs use it.
          // Ignored: samples stay as the file has them.
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  v.outVolume = v.volume;
}

// A new row: the four cells decoded, their first-tick effects applied and
// the channels given to the mixer. Kept out of line: the ticks between
// rows, five in six, then save none of the registers it needs.
[[gnu::noinline]] void StartRow(TrackerState& s, ChannelState* out) {
  CountRowVisit(s);
  ++s.rowsPlayed;
  uint8_t movedOnTicks = s.runningEffects;
  s.runningEffects = 0;
  const uint8_t* cells = s.pattern + kRowSize * s.row;
  for (int c = 0; c < kChannelCount; ++c) {
    TrackerVoice& v = s.voices[c];
    const uint8_t* cell = cells + kCellSize * c;
    auto bit = static_cast<uint8_t>(1u << c);
    uint32_t bytes;
    std::memcpy(&bytes, cell, sizeof bytes);
    if (bytes == 0) {
      // An empty cell, most of a song's: the note and volume go on. Unless
      // an effect moved them on the last row's ticks, the mixer's channel
      // has them already.
      v.cellPeriod = 0;
      v.cellInstrument = 0;
      v.effect = kArpeggio;
      v.param = 0;
      if (movedOnTicks & bit) {
        v.outPeriod = v.period;
        v.outVolume = v.volume;
        SendRow(v, out[c]);
      } else {
        out[c].effect = kArpeggio;
        out[c].effectParam = 0;
      }
      continue;
    }
    TakeCell(s, c, cell, out[c]);
    if (WorksBetweenRows(v)) s.runningEffects |= bit;
    // Only an instrument number sets a sample swap waiting.
    if (v.pendingSlot) s.swapsWaiting |= bit;
    SendRow(v, out[c]);
  }
}

// Where the song goes on after a row: a jump, a break, a pattern loop, or
// the next row.
void MoveOn(TrackerState& s) {
  int order = s.order;
  int row = s.row;
  // Most rows go on to the next in their pattern, inside the song.
  if (!s.jump && !s.brk && !s.loopJump && row + 1 < kRowsPerPattern) {
    s.row = static_cast<uint8_t>(row + 1);
    return;
  }
  if (s.jump || s.brk) {
    order = s.jump ? s.jumpOrder : order + 1;
    row = s.breakRow;
  } else if (s.loopJump) {
    row = s.loopTarget;
  } else if (++row >= kRowsPerPattern) {
    row = 0;
    ++order;
  }
  s.jump = s.brk = s.loopJump = false;
  // Nothing from behind the song's end: the song goes on at its restart.
  if (order >= SongPositions()) order = s.restart;
  if (order != s.order) {
    s.order = static_cast<uint8_t>(order);
    s.pattern = PatternAt(order);
  }
  s.row = static_cast<uint8_t>(row);
}

// After the last tick of a row: where the next one is. A pattern delay
// holds the row for its count of rows more, notes not struck again. On a
// row that also jumps, breaks or loops back, ProTracker goes to the new
// place at once and spends the delay there, and the row it went to passes
// unplayed: the next one fetched is the one after it (openmpt123 plays
// it so too).
void EndRow(TrackerState& s) {
  if (s.delayPending) {
    s.delayLeft = s.delayPending;
    s.delayPending = 0;
    s.delayAtTarget = s.jump || s.brk || s.loopJump;
  }
  if (s.delayLeft > 0) {
    if (s.delayAtTarget) {
      MoveOn(s);
      s.delayAtTarget = false;
    }
    --s.delayLeft;
    s.repeating = true;
    return;
  }
  s.repeating = false;
  MoveOn(s);
}

constexpr uint32_t kTickInterruptsDividend = 5u * 16u * pc::kPitInputHz;

// The tick's whole interrupts and the rest carried on: a remainder carried
// from a longer tick can hold several of this one.
uint32_t CarryTickRest(TrackerState& s, uint32_t perTick) {
  uint32_t n = s.tickWhole;
  s.tickRemainder += s.tickRest;
  while (s.tickRemainder >= perTick) [[unlikely]] {
    s.tickRemainder -= perTick;
    ++n;
  }
  return n;
}

// A tick of another length than the last: the division is made again. A
// tick shorter than an interrupt (a divisor far beyond the player's) lasts
// one all the same; its length is not kept, so that each comes here.
[[gnu::noinline]] uint16_t NewTickLength(TrackerState& s, uint32_t perTick) {
  s.tickWhole = kTickInterruptsDividend / perTick;
  s.tickRest = kTickInterruptsDividend % perTick;
  s.tickLength = s.tickWhole != 0 ? perTick : 0;
  return static_cast<uint16_t>(std::max<uint32_t>(CarryTickRest(s, perTick), 1));
}

// A tick is 2.5 / tempo seconds: 5 x timer input rate / (2 x tempo x
// divisor) interrupts, with the remainder carried on. The division is made
// once for each tick length.
inline uint16_t TicksInterrupts(TrackerState& s, uint16_t timerDivisor) {
  uint32_t perTick = 2u * s.tempoSixteenths * timerDivisor;
  if (perTick != s.tickLength) [[unlikely]] return NewTickLength(s, perTick);
  return static_cast<uint16_t>(CarryTickRest(s, perTick));
}

// The effects of a tick after the row's first, on the channels that have
// one running: the others hold this row's period and volume already.
[[gnu::noinline]] void RunEffectTick(TrackerState& s, ChannelState* out) {
  // On the first tick of a row that a pattern delay repeats, every channel
  // reads its fine effects again.
  bool repeatedFirstTick = s.tick == 0;
  unsigned mask = repeatedFirstTick ? 0x0Fu : s.runningEffects;
  for (int c = 0; c < kChannelCount; ++c) {
    if (mask & (1u << c)) RunTickEffects(s.voices[c], out[c], s.tick, repeatedFirstTick);
  }
}

// One tick, but for its length. Made part of each caller: the mixer's
// tick then reaches the global records directly, and a tick with nothing
// to do costs a few tests.
[[gnu::always_inline]] inline void Tick(TrackerState& s, ChannelState* out) {
  if (s.swapsWaiting) WatchSampleSwaps(s, out);
  if (s.tick == 0 && !s.repeating) {
    StartRow(s, out);
  } else if (s.tick == 0 || s.runningEffects) {
    RunEffectTick(s, out);
  }
  if (++s.tick >= s.speed) {
    s.tick = 0;
    EndRow(s);
  }
}

bool SignatureIs(const uint8_t* signature, const char* text) { return std::equal(text, text + 4, signature); }

// Songs that NoiseTracker could have written: a 15-instrument module, or
// one signed "M.K." (which NoiseTracker wrote too) or NoiseTracker's own
// signatures that uses none of the effects ProTracker added (7, 8, 9, the
// E effects but E0x, NoiseTracker's filter, and F from 20h). NoiseTracker's pattern break had no row; openmpt123 reads
// such songs so and xmp does not. The module's tracker decides: the
// NoiseTracker reading.
bool NoiseTrackerSong() {
  if (song.instrumentCount == kInstrumentsUnsigned) return true;
  if (!song.moduleHeader) return false;
  const uint8_t* signature = song.moduleHeader + kSignatureAt;
  if (!SignatureIs(signature, "M.K.") && !SignatureIs(signature, "M&K!") && !SignatureIs(signature, "N.T."))
    return false;
  for (const uint8_t* pattern : song.patternTable) {
    if (!pattern) continue;
    for (int at = 0; at < kPatternSize; at += kCellSize) {
      uint8_t effect = pattern[at + 2] & 0x0F, param = pattern[at + 3];
      bool protrackerOnly = effect == kTremolo || effect == kPanning || effect == kSampleOffset ||
                            (effect == kExtended && (param >> 4) != kFilter) ||
                            (effect == kSpeed && param >= kFirstTempo);
      if (protrackerOnly) return false;
    }
  }
  return true;
}

}  // namespace

bool ReadsAsThirtyOne(const uint8_t* s, SequencerRules rules) {
  if ((s[0] == 'M' && s[1] == '.') || (s[0] == 'F' && s[1] == 'L')) return true;
  if (rules != SequencerRules::Tracker) return false;
  // ProTracker past 64 patterns, NoiseTracker's two, FastTracker's four
  // channels.
  return SignatureIs(s, "M!K!") || SignatureIs(s, "M&K!") || SignatureIs(s, "N.T.") || SignatureIs(s, "4CHN");
}

uint16_t NotePeriod(uint8_t finetune, uint8_t note) {
  return kPeriodTables.periods[finetune & 0x0F][std::min<int>(note, kNoteCount - 1)];
}

uint8_t NoteOfPeriod(uint16_t period) {
  return period <= kHighestNotePeriod ? kPeriodTables.nearestNote[period] : kNoNote;
}

void StartTrackerSong(TrackerState& state) {
  // Copied from a fresh state kept aside: the state is large, and a
  // temporary of it would take that much of the stack.
  static const TrackerState kFresh;
  state = kFresh;
  state.pattern = PatternAt(state.order);
  for (unsigned n = 1; n <= kSlotCount; ++n) {
    state.slotVolumes[n] = static_cast<uint8_t>(std::min<unsigned>(song.sampleTable[n].volume & 0xFF, kMaxVolume));
    state.slotFinetunes[n] = SlotFinetune(n);
  }
  // The restart byte, where the song has one: 127 or one past the song's
  // end mean none. Only 31-instrument modules have it at 951.
  if (song.moduleHeader && song.instrumentCount == kInstrumentsSigned) {
    uint8_t restart = song.moduleHeader[kRestartAt31];
    if (restart != kNoRestart && restart < SongPositions()) state.restart = restart;
  }
  // Modules of 15 instruments come from trackers that knew no tempo
  // effect; their timer's speed is the byte at 471 (as Ultimate
  // Soundtracker kept it and openmpt123 reads it): 120, and 0, are 125 BPM,
  // another value v gives 709379 x 125 / 50 / ((240 - v) x 122) BPM.
  state.vblankTiming = song.instrumentCount == kInstrumentsUnsigned;
  if (state.vblankTiming && song.moduleHeader) {
    uint8_t timerSpeed = song.moduleHeader[kTimerSpeedAt15];
    if (timerSpeed != 0 && timerSpeed != kDefaultTimerSpeed && timerSpeed < kSoundtrackerTimerBase) {
      state.tempoSixteenths = kSoundtrackerTempoDividend * 16u / ((kSoundtrackerTimerBase - timerSpeed) * kSoundtrackerTimerStep);
      state.tempo = static_cast<uint16_t>((state.tempoSixteenths + 8) / 16);
    }
  }
  state.breakToRowZero = NoiseTrackerSong();
}

uint16_t TrackerTick(TrackerState& s, ChannelState* out, uint16_t timerDivisor) {
  Tick(s, out);
  // The row's end moves no tempo: the tick's length is the one its row set.
  return TicksInterrupts(s, timerDivisor);
}

void TrackerSequencerTick() {
  Tick(tracker, channels);
  player.tickCountdown = TicksInterrupts(tracker, player.timerDivisor);
  // What a host shows of the position: the row that plays next. It
  // changes only when a row has ended (the tick is back at 0), or when one
  // has begun (the tick is 1) after the song's start or a seek; a row's
  // beginning may change the speed.
  if (tracker.tick > 1) return;
  player.speed = tracker.speed;
  if (tracker.tick == 1 && !tracker.moved) return;
  tracker.moved = false;
  player.orderPos = static_cast<uint16_t>(tracker.order + 1);
  player.rowPos = static_cast<int16_t>(kRowPosStart + kRowSize * tracker.row);
  player.patternPointer.pattern = tracker.pattern;
  player.patternPointer.offset = static_cast<uint16_t>(kRowSize * tracker.row);
}

void TrackerSeekOrder(TrackerState& state, uint8_t order) {
  state.order = order < SongPositions() ? order : state.restart;
  state.pattern = PatternAt(state.order);
  state.moved = true;
  state.row = 0;
  state.tick = 0;
  state.jump = state.brk = state.loopJump = state.repeating = false;
  state.delayPending = state.delayLeft = 0;
  state.delayAtTarget = false;
  StartPass(state);
  for (TrackerVoice& v : state.voices) v.loopCount = 0;
  state.loopCounts = 0;
}

}  // namespace modplayer
