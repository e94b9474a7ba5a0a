// The trackers' rules, tick by tick: small songs made in memory, one per
// effect family and per way a song ends, each checked against the state
// trace that the rules must give (position, row, tick, and a channel's
// period and volume on every tick).
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "modplayer/mixer.h"
#include "modplayer/module.h"
#include "modplayer/song_length.h"
#include "modplayer/tracker_rules.h"
#include "module_test_support.h"
#include "platform/clock.h"

namespace {

using namespace modplayer;
using modtest::Cell;
using modtest::PatternBlock;
using modtest::PutCell;

// A rate constant that gives a step of exactly one byte per output sample
// at period 428, so positions in a trace count output samples.
constexpr uint32_t kOneBytePer428 = 428u * 256u;
constexpr int kAdvancesPerTick = 10;
constexpr uint16_t kTimerDivisor12kHz = 99;

struct Placed {
  int order;  // the pattern at this order position (patterns 0..3 sit at orders 0..3)
  int row;
  int channel;
  Cell cell;
};

class TrackerRules : public ::testing::Test {
 public:
  void SetUp() override {
    modtest::ResetPlayerRecords();
    song = Song{};
    header.fill(0);
    song.moduleHeader = header.data();
    song.instrumentCount = kInstrumentsSigned;
    for (int p = 0; p < 4; ++p) {
      patterns[p].fill(0);
      song.patternTable[p] = patterns[p].data();
      song.orderList[p + 1] = static_cast<uint8_t>(p);
    }
    song.patternCount = 4;
    song.songLength = 4;
    header[kRestartAt31] = kNoRestart;
    SetSlot(1, 48, 0, 0);
    SetSlot(2, 32, 100, 400);
    SetSlot(3, 64, 0, 0);
    player.rateConstant = kOneBytePer428;
    sequencerRules = SequencerRules::Tracker;
  }
  void TearDown() override {
    song = Song{};
    sequencerRules = SequencerRules::Show;
  }

  void SetSlot(int k, uint16_t volume, uint16_t loopStart, uint16_t loopEnd) {
    modtest::SetSampleSlot(k, samples[k], volume, loopStart, loopEnd);
  }
  void SetFinetune(int k, uint8_t finetune) {
    header[kInstrumentRecordsAt + kInstrumentRecordSize * (k - 1) + kFinetuneInRecord] = finetune;
  }

  void Place(const std::vector<Placed>& cells) {
    for (const Placed& p : cells) PutCell(patterns[p.order].data(), p.row, p.channel, p.cell);
  }

  // Starts the song at `speed` ticks a row (set as a speed effect would).
  void Start(uint8_t speed) {
    StartTrackerSong(state);
    state.speed = speed;
    for (ChannelState& c : out) {
      c = ChannelState{};
      c.channelMask = 0xFF;
    }
  }

  // One tick; the mixer then moves the channels on by a few samples.
  void Tick() {
    TrackerTick(state, out.data(), kTimerDivisor12kHz);
    for (int i = 0; i < kAdvancesPerTick; ++i)
      for (ChannelState& c : out) AdvanceChannel(c);
  }

  // "order:row:tick=period/volume" for each of `ticks` ticks of `channel`,
  // with "@position" (before the mixer moves) when asked and the channel
  // plays, "@-" when it is silent.
  std::string Trace(int ticks, int channel, bool positions = false) {
    std::ostringstream text;
    for (int i = 0; i < ticks; ++i) {
      int order = state.order, row = state.row, tick = state.tick;
      TrackerTick(state, out.data(), kTimerDivisor12kHz);
      const TrackerVoice& v = state.voices[channel - 1];
      const ChannelState& c = out[channel - 1];
      if (i) text << ' ';
      text << order << ':' << row << ':' << tick << '=' << v.outPeriod << '/' << int{c.volume};
      if (positions) {
        if (c.sampleData) {
          text << '@' << c.position;
        } else {
          text << "@-";
        }
      }
      for (int k = 0; k < kAdvancesPerTick; ++k)
        for (ChannelState& ch : out) AdvanceChannel(ch);
    }
    return text.str();
  }

  // Just the positions: "order:row:tick" per tick.
  std::string Rows(int ticks) {
    std::ostringstream text;
    for (int i = 0; i < ticks; ++i) {
      if (i) text << ' ';
      text << int{state.order} << ':' << int{state.row} << ':' << int{state.tick};
      Tick();
    }
    return text.str();
  }

  std::array<uint8_t, kHeaderBufferSize> header{};
  PatternBlock patterns[4] = {};
  int8_t samples[4][512] = {};
  TrackerState state;
  std::array<ChannelState, kChannelCount> out{};
};

struct EffectCase {
  const char* what;
  std::vector<Placed> cells;
  int ticks;
  std::string trace;  // channel 1, speed 3
  bool positions = false;
};

// Every effect family that moves a period or a volume, at speed 3, on C-2
// (period 428) of instrument 1 (volume 48) unless the case says otherwise.
TEST_F(TrackerRules, EachEffectGivesItsTickTrace) {
  const uint16_t C2 = 428, C3 = 214;
  const EffectCase cases[] = {
      {"0xy arpeggio: the note, +x and +y semitones, then the note again",
       {{0, 0, 1, {C2, 1, 0x0, 0x37}}}, 4, "0:0:0=428/48 0:0:1=360/48 0:0:2=285/48 0:1:0=428/48"},
      {"1xx slide up, stopping at period 113",
       {{0, 0, 1, {C2, 1, 0x1, 0x02}}, {0, 1, 1, {120, 1, 0x1, 0x05}}}, 6,
       "0:0:0=428/48 0:0:1=426/48 0:0:2=424/48 0:1:0=120/48 0:1:1=115/48 0:1:2=113/48"},
      {"2xx slide down, stopping at period 856",
       {{0, 0, 1, {808, 1, 0x2, 0x20}}}, 3, "0:0:0=808/48 0:0:1=840/48 0:0:2=856/48"},
      {"3xx tone portamento: the note is the target, 300 keeps the speed",
       {{0, 0, 1, {C2, 1, 0, 0}}, {0, 1, 1, {C3, 0, 0x3, 0x40}}, {0, 2, 1, {0, 0, 0x3, 0x00}}}, 9,
       "0:0:0=428/48 0:0:1=428/48 0:0:2=428/48 0:1:0=428/48 0:1:1=364/48 0:1:2=300/48 "
       "0:2:0=300/48 0:2:1=236/48 0:2:2=214/48"},
      {"3xx on a channel with no note yet strikes its note",
       {{0, 0, 1, {C3, 1, 0x3, 0x40}}}, 2, "0:0:0=214/48@0 0:0:1=214/48@20", true},
      {"3xx after the sample has ended strikes it again where the period stands, and slides",
       {{0, 0, 1, {C2, 1, 0x9, 0x02}}, {0, 1, 1, {C3, 0, 0x3, 0x40}}}, 5,
       "0:0:0=428/48@- 0:0:1=428/48@- 0:0:2=428/48@- 0:1:0=428/48@0 0:1:1=364/48@10", true},
      {"5xy tone portamento with a volume slide",
       {{0, 0, 1, {C2, 1, 0, 0}}, {0, 1, 1, {C3, 0, 0x3, 0x40}}, {0, 2, 1, {0, 0, 0x5, 0x04}}}, 9,
       "0:0:0=428/48 0:0:1=428/48 0:0:2=428/48 0:1:0=428/48 0:1:1=364/48 0:1:2=300/48 "
       "0:2:0=300/48 0:2:1=236/44 0:2:2=214/40"},
      {"4xy vibrato on the ticks after the first; the next row's note is plain again",
       {{0, 0, 1, {C2, 1, 0x4, 0x48}}}, 4, "0:0:0=428/48 0:0:1=428/48 0:0:2=434/48 0:1:0=428/48"},
      {"6xy vibrato goes on with a volume slide",
       {{0, 0, 1, {C2, 1, 0x4, 0x48}}, {0, 1, 1, {0, 0, 0x6, 0x02}}}, 6,
       "0:0:0=428/48 0:0:1=428/48 0:0:2=434/48 0:1:0=428/48 0:1:1=439/46 0:1:2=442/44"},
      {"7xy tremolo moves the volume heard, not the channel's",
       {{0, 0, 1, {C2, 1, 0x7, 0x48}}}, 4, "0:0:0=428/48 0:0:1=428/48 0:0:2=428/60 0:1:0=428/48"},
      {"Axy volume slide: down by y, up by x, held to 0..64",
       {{0, 0, 1, {C2, 1, 0xA, 0x04}}, {0, 1, 1, {0, 0, 0xA, 0xF0}}}, 6,
       "0:0:0=428/48 0:0:1=428/44 0:0:2=428/40 0:1:0=428/40 0:1:1=428/55 0:1:2=428/64"},
      {"Cxx volume, at most 64",
       {{0, 0, 1, {C2, 1, 0xC, 0x20}}, {0, 1, 1, {0, 0, 0xC, 0x50}}}, 4,
       "0:0:0=428/32 0:0:1=428/32 0:0:2=428/32 0:1:0=428/64"},
      {"E1x and E2x fine slides on the row's first tick alone",
       {{0, 0, 1, {C2, 1, 0xE, 0x13}}, {0, 1, 1, {0, 0, 0xE, 0x24}}}, 6,
       "0:0:0=425/48 0:0:1=425/48 0:0:2=425/48 0:1:0=429/48 0:1:1=429/48 0:1:2=429/48"},
      {"E3x glissando: a tone portamento heard in semitones",
       {{0, 0, 1, {C2, 1, 0xE, 0x31}}, {0, 1, 1, {C3, 0, 0x3, 0x10}}}, 6,
       "0:0:0=428/48 0:0:1=428/48 0:0:2=428/48 0:1:0=428/48 0:1:1=404/48 0:1:2=381/48"},
      {"E4x square vibrato",
       {{0, 0, 1, {C2, 1, 0xE, 0x42}}, {0, 1, 1, {0, 0, 0x4, 0x48}}}, 5,
       "0:0:0=428/48 0:0:1=428/48 0:0:2=428/48 0:1:0=428/48 0:1:1=443/48"},
      {"E5x finetune for the row's note",
       {{0, 0, 1, {C2, 1, 0xE, 0x51}}, {0, 1, 1, {C2, 1, 0xE, 0x5F}}}, 4,
       "0:0:0=425/48 0:0:1=425/48 0:0:2=425/48 0:1:0=431/48"},
      {"E7x ramp tremolo",
       {{0, 0, 1, {C2, 1, 0xE, 0x71}}, {0, 1, 1, {0, 0, 0x7, 0x48}}}, 6,
       "0:0:0=428/48 0:0:1=428/48 0:0:2=428/48 0:1:0=428/48 0:1:1=428/48 0:1:2=428/52"},
      {"EAx and EBx fine volume",
       {{0, 0, 1, {C2, 1, 0xE, 0xA4}}, {0, 1, 1, {0, 0, 0xE, 0xB8}}}, 4,
       "0:0:0=428/52 0:0:1=428/52 0:0:2=428/52 0:1:0=428/44"},
      {"ECx note cut at tick x",
       {{0, 0, 1, {C2, 1, 0xE, 0xC2}}}, 4, "0:0:0=428/48 0:0:1=428/48 0:0:2=428/0 0:1:0=428/0"},
      {"E9x retrigger every x ticks",
       {{0, 0, 2, {0, 0, 0xF, 0x06}}, {0, 0, 1, {C2, 1, 0xE, 0x92}}}, 6,
       "0:0:0=428/48@0 0:0:1=428/48@10 0:0:2=428/48@0 0:0:3=428/48@10 0:0:4=428/48@0 0:0:5=428/48@10", true},
      {"EDx note delay: the old note sounds on until tick x, at the new instrument's volume",
       {{0, 0, 1, {C2, 1, 0, 0}}, {0, 1, 1, {C3, 2, 0xE, 0xD2}}}, 6,
       "0:0:0=428/48@0 0:0:1=428/48@10 0:0:2=428/48@20 0:1:0=428/32@30 0:1:1=428/32@40 0:1:2=214/32@0", true},
      {"9xx sample offset, in pages of 256 bytes",
       {{0, 0, 1, {C2, 1, 0x9, 0x01}}, {0, 1, 1, {C2, 1, 0x9, 0x00}}}, 4,
       "0:0:0=428/48@256 0:0:1=428/48@266 0:0:2=428/48@276 0:1:0=428/48@256", true},
      {"9xx past the end of a sample without a loop plays nothing",
       {{0, 0, 1, {C2, 1, 0x9, 0x02}}}, 1, "0:0:0=428/48@-", true},
      {"9xx past the end of a looping sample goes on in its loop",
       {{0, 0, 1, {C2, 2, 0x9, 0x03}}}, 2, "0:0:0=428/32@100 0:0:1=428/32@110", true},
      {"8xx panning and EFx change nothing",
       {{0, 0, 1, {C2, 1, 0x8, 0x80}}, {0, 1, 1, {0, 0, 0xE, 0xF5}}}, 4,
       "0:0:0=428/48 0:0:1=428/48 0:0:2=428/48 0:1:0=428/48"},
  };
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Place(c.cells);
    Start(3);
    EXPECT_EQ(Trace(c.ticks, 1, c.positions), c.trace);
  }
}

struct FlowCase {
  const char* what;
  std::vector<Placed> cells;
  int songLength;
  uint8_t restart;
  int ticks;
  std::string rows;  // order:row:tick per tick, speed 1
  uint32_t songEnds;
};

// Rows and positions: jumps, breaks, loops and delays, and how a song ends
// and goes on.
TEST_F(TrackerRules, RowsAndPositionsFollowTheTrackers) {
  const FlowCase cases[] = {
      {"Bxx jumps to a position at the row's end",
       {{0, 1, 1, {0, 0, 0xB, 0x02}}}, 4, kNoRestart, 4, "0:0:0 0:1:0 2:0:0 2:1:0", 0},
      {"Dxy breaks to row xy (decimal) of the next position",
       {{0, 0, 2, {0, 0, 0xD, 0x12}}}, 4, kNoRestart, 3, "0:0:0 1:12:0 1:13:0", 0},
      {"D past row 63 is row 0", {{0, 0, 1, {0, 0, 0xD, 0x64}}}, 4, kNoRestart, 2, "0:0:0 1:0:0", 0},
      {"B and then D on one row: B's position, D's row",
       {{0, 0, 1, {0, 0, 0xB, 0x02}}, {0, 0, 2, {0, 0, 0xD, 0x05}}}, 4, kNoRestart, 2, "0:0:0 2:5:0", 0},
      {"D and then B on one row: B's position, row 0",
       {{0, 0, 1, {0, 0, 0xD, 0x05}}, {0, 0, 2, {0, 0, 0xB, 0x02}}}, 4, kNoRestart, 2, "0:0:0 2:0:0", 0},
      {"E6x loops the rows from E60 x more times",
       {{0, 1, 1, {0, 0, 0xE, 0x60}}, {0, 2, 1, {0, 0, 0xE, 0x62}}}, 4, kNoRestart, 8,
       "0:0:0 0:1:0 0:2:0 0:1:0 0:2:0 0:1:0 0:2:0 0:3:0", 0},
      {"EEx holds the row x more rows' worth of ticks",
       {{0, 0, 3, {0, 0, 0xF, 0x02}}, {0, 0, 1, {0, 0, 0xE, 0xE2}}}, 4, kNoRestart, 7,
       "0:0:0 0:0:1 0:0:0 0:0:1 0:0:0 0:0:1 0:1:0", 0},
      {"EEx on a row that breaks is spent where it breaks to, whose row passes unplayed",
       {{0, 0, 1, {0, 0, 0xE, 0xE2}}, {0, 0, 2, {0, 0, 0xD, 0x05}}}, 4, kNoRestart, 4, "0:0:0 1:5:0 1:5:0 1:6:0", 0},
      {"after the last position the song comes round to position 0",
       {{1, 63, 1, {0, 0, 0, 0}}}, 2, kNoRestart, 129, "", 1},
      {"a restart byte inside the song is where it comes round to",
       {}, 2, 1, 129, "", 1},
      {"a jump behind the song's end goes to the restart, not behind",
       {{0, 0, 1, {0, 0, 0xB, 0x05}}}, 2, kNoRestart, 2, "0:0:0 0:0:0", 1},
      {"a jump back to a position played is the song coming round",
       {{1, 0, 1, {0, 0, 0xB, 0x00}}}, 2, kNoRestart, 66, "", 1},
      {"a song length of 0 is the first position alone",
       {}, 0, kNoRestart, 65, "", 1},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Place(c.cells);
    song.songLength = static_cast<uint8_t>(c.songLength);
    header[kRestartAt31] = c.restart;
    Start(1);
    std::string rows = Rows(c.ticks);
    if (!c.rows.empty()) {
      EXPECT_EQ(rows, c.rows);
    }
    EXPECT_EQ(state.songEnds, c.songEnds) << rows.substr(rows.size() > 60 ? rows.size() - 60 : 0);
  }
  // Where the song goes on after its end: the restart byte or position 0.
  SetUp();
  song.songLength = 3;
  header[kRestartAt31] = 1;
  Start(1);
  for (int i = 0; i < 3 * 64; ++i) Tick();
  EXPECT_EQ(state.order, 1);
  EXPECT_EQ(state.songEnds, 0u) << "position 1 is not played again before its row 0";
  Tick();
  EXPECT_EQ(state.songEnds, 1u);
}

TEST_F(TrackerRules, SpeedBelow20hAndTempoFromIt) {
  Place({{0, 0, 1, {0, 0, 0xF, 0x1F}}, {0, 1, 1, {0, 0, 0xF, 0x20}}, {0, 2, 1, {0, 0, 0xF, 0x00}}});
  Start(6);
  Tick();
  EXPECT_EQ(state.speed, 0x1F);
  for (int i = 0; i < 0x1F; ++i) Tick();
  EXPECT_EQ(state.speed, 0x1F);
  EXPECT_EQ(state.tempo, 0x20);
  for (int i = 0; i < 0x1F; ++i) Tick();
  EXPECT_EQ(state.speed, 0x1F) << "F00 changes nothing";
  EXPECT_EQ(state.tempo, 0x20);
  EXPECT_EQ(state.row, 2);

  // Modules of 15 instruments know no tempo effect: F from 20h changes
  // nothing, below it it is the speed.
  SetUp();
  song.instrumentCount = kInstrumentsUnsigned;
  Place({{0, 0, 1, {0, 0, 0xF, 0x40}}, {0, 1, 1, {0, 0, 0xF, 0x03}}});
  Start(6);
  Tick();
  EXPECT_EQ(state.speed, 6);
  EXPECT_EQ(state.tempo, kTrackerDefaultTempo);
  for (int i = 0; i < 6; ++i) Tick();
  EXPECT_EQ(state.speed, 3);
}

// A module of 15 instruments keeps its timer's speed at byte 471: 120 (and
// 0) is 125 BPM, another value v 1773447 / ((240 - v) x 122) BPM.
TEST_F(TrackerRules, ASoundtrackerSongTakesItsTimerSpeed) {
  struct Case {
    uint8_t timerSpeed;
    double bpm;
  };
  for (Case c : {Case{120, 125}, Case{0, 125}, Case{100, 1773447.0 / (140 * 122)}, Case{1, 1773447.0 / (239 * 122)},
                 Case{200, 1773447.0 / (40 * 122)}}) {
    SCOPED_TRACE(int{c.timerSpeed});
    SetUp();
    song.instrumentCount = kInstrumentsUnsigned;
    header[kTimerSpeedAt15] = c.timerSpeed;
    song.songLength = 1;
    SongDuration d = MeasureSongDuration(SequencerRules::Tracker, 12000);
    EXPECT_NEAR(d.seconds, 64 * 6 * 2.5 / c.bpm, 0.002 * d.seconds);
  }
}

// A tick is 2.5 / tempo seconds: counted in interrupts of the player's
// rate, the fractions carried, so that many ticks add up to the exact time.
TEST_F(TrackerRules, TicksLastTheirTimeToTheInterrupt) {
  for (uint16_t divisor : {uint16_t{99}, uint16_t{56}, uint16_t{255}}) {
    for (uint8_t tempo : {uint8_t{32}, uint8_t{125}, uint8_t{137}, uint8_t{255}}) {
      Start(6);
      state.tempo = tempo;
      state.tempoSixteenths = tempo * 16u;
      constexpr uint64_t kTicks = 5000;
      uint64_t total = 0;
      uint16_t least = 0xFFFF, most = 0;
      for (uint64_t i = 0; i < kTicks; ++i) {
        uint16_t n = TrackerTick(state, out.data(), divisor);
        total += n;
        least = std::min(least, n);
        most = std::max(most, n);
      }
      double exact = kTicks * 2.5 / tempo * pc::kPitInputHz / divisor;
      EXPECT_NEAR(static_cast<double>(total), exact, 1.0) << "divisor " << divisor << " tempo " << int{tempo};
      EXPECT_LE(most - least, 1) << "ticks differ by one interrupt at most";
    }
  }
}

TEST_F(TrackerRules, AnInstrumentWithoutANoteSwapsTheSampleAtItsEnd) {
  // Row 0 strikes instrument 1 (no loop); row 1 names instrument 2 alone:
  // its volume at once, its sample (a loop) once instrument 1's has ended.
  Place({{0, 0, 1, {428, 1, 0, 0}}, {0, 1, 1, {0, 2, 0, 0}}});
  Start(3);
  for (int i = 0; i < 4; ++i) Tick();
  EXPECT_EQ(out[0].volume, 32);
  EXPECT_EQ(out[0].sampleData, song.sampleTable[1].sampleData) << "the running sample goes on";
  // 512 bytes at 10 a tick: the sample ends within 52 ticks.
  for (int i = 0; i < 60; ++i) Tick();
  ASSERT_EQ(out[0].sampleData, song.sampleTable[2].sampleData) << "the new sample's loop plays";
  EXPECT_GE(out[0].position, 100);
  EXPECT_LT(out[0].position, 400);

  // A looping sample: the swap waits for its loop to come round.
  SetUp();
  Place({{0, 0, 1, {428, 2, 0, 0}}, {0, 1, 1, {0, 3, 0, 0}}});
  SetSlot(3, 64, 50, 200);
  Start(3);
  for (int i = 0; i < 4; ++i) Tick();
  EXPECT_EQ(out[0].sampleData, song.sampleTable[2].sampleData);
  for (int i = 0; i < 45; ++i) Tick();
  EXPECT_EQ(out[0].sampleData, song.sampleTable[2].sampleData) << "the first pass of its sample is not over";
  for (int i = 0; i < 15; ++i) Tick();
  EXPECT_EQ(out[0].sampleData, song.sampleTable[3].sampleData) << "the loop came round: the new sample plays";
  EXPECT_GE(out[0].position, 50);
  EXPECT_LT(out[0].position, 200);

  // A channel that has fallen silent stays silent: an instrument number
  // alone strikes nothing, as both references play it.
  SetUp();
  Place({{0, 0, 1, {428, 1, 0x9, 0x01}}, {0, 30, 1, {0, 2, 0, 0}}});
  Start(1);
  for (int i = 0; i < 40; ++i) Tick();
  EXPECT_EQ(out[0].sampleData, nullptr);
  EXPECT_EQ(out[0].volume, 32) << "the volume is the new instrument's all the same";
}

// The song's duration under the rules: the first pass, to the interrupt.
TEST_F(TrackerRules, DurationIsTheFirstPassToTheInterrupt) {
  struct Case {
    const char* what;
    std::vector<Placed> cells;
    int songLength;
    double seconds;
  };
  const Case cases[] = {
      {"four positions at speed 6, tempo 125", {}, 4, 4 * 64 * 6 * 0.02},
      {"tempo 250 from the start", {{0, 0, 1, {0, 0, 0xF, 0xFA}}}, 1, 64 * 6 * 0.01},
      {"a jump back after two rows", {{0, 1, 1, {0, 0, 0xB, 0x00}}}, 4, 2 * 6 * 0.02},
      // Two loops ending on one channel share its count, and the song
      // never comes round the way it came: it is over when a row comes
      // again with the loops where they were the first time.
      {"two loops of one channel sharing its count",
       {{0, 4, 2, {0, 0, 0xE, 0x60}}, {0, 14, 2, {0, 0, 0xE, 0x60}}, {0, 16, 2, {0, 0, 0xE, 0x63}},
        {0, 57, 2, {0, 0, 0xE, 0x62}}},
       1, -1},
      {"a loop of three rows played four times",
       {{0, 0, 1, {0, 0, 0xE, 0x60}}, {0, 2, 1, {0, 0, 0xE, 0x63}}, {0, 3, 1, {0, 0, 0xB, 0x00}}}, 4,
       (3 * 4 + 1) * 6 * 0.02},
      {"a pattern delay", {{0, 0, 1, {0, 0, 0xE, 0xE3}}, {0, 1, 2, {0, 0, 0xB, 0x00}}}, 4, (4 + 1) * 6 * 0.02},
      // Row 0 once, its delay spent at position 0 (row 0 passing unplayed),
      // then rows 1..63 and three more positions, before row 0 comes again.
      {"a pattern delay on the row that jumps", {{0, 0, 1, {0, 0, 0xE, 0xE3}}, {0, 0, 2, {0, 0, 0xB, 0x00}}}, 4,
       (1 + 3 + 63 + 3 * 64) * 6 * 0.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Place(c.cells);
    song.songLength = static_cast<uint8_t>(c.songLength);
    SongDuration d = MeasureSongDuration(SequencerRules::Tracker, 12000);
    if (c.seconds >= 0) {
      EXPECT_NEAR(d.seconds, c.seconds, 0.001);
    }
    EXPECT_FALSE(d.capped);
  }
}

TEST_F(TrackerRules, DurationLeavesThePlayerAsItWas) {
  player.orderPos = 7;
  player.speed = 3;
  channels[2].period = 555;
  SongDuration show = MeasureSongDuration(SequencerRules::Show, 12000);
  SongDuration tracker = MeasureSongDuration(SequencerRules::Tracker, 12000);
  EXPECT_EQ(player.orderPos, 7);
  EXPECT_EQ(player.speed, 3);
  EXPECT_EQ(channels[2].period, 555);
  EXPECT_EQ(player.rateConstant, kOneBytePer428);
  // Four positions of empty rows. The show's rules: the first row at the
  // sixth tick, ticks of 240 interrupts at 12 kHz, and the song over once
  // the row after the last has come.
  EXPECT_NEAR(tracker.seconds, 4 * 64 * 6 * 0.02, 0.001);
  EXPECT_EQ(show.interrupts, 1u + (5 + 6 * 256) * 240u);
}

}  // namespace

namespace {

// A song signed "M.K." that uses only the effects NoiseTracker had may be
// NoiseTracker's, whose pattern break had no row: Dxx goes to row 0. One
// effect that only ProTracker has makes it ProTracker's.
TEST_F(TrackerRules, ABreakHasARowInProTrackersSongsOnly) {
  struct Case {
    const char* what;
    const char* signature;
    Cell other;  // at order 2, row 5
    int row;     // where D12 breaks to
  };
  const Case cases[] = {
      {"NoiseTracker's effects alone", "M.K.", {0, 0, 0x4, 0x33}, 0},
      {"NoiseTracker's filter", "M.K.", {0, 0, 0xE, 0x01}, 0},
      {"a fine slide: ProTracker's", "M.K.", {0, 0, 0xE, 0x11}, 12},
      {"a tempo: ProTracker's", "M.K.", {0, 0, 0xF, 0x7D}, 12},
      {"a sample offset: ProTracker's", "M.K.", {428, 1, 0x9, 0x01}, 12},
      {"StarTrekker's signature", "FLT4", {0, 0, 0x4, 0x33}, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    std::copy_n(c.signature, 4, header.begin() + kSignatureAt);
    Place({{0, 0, 1, {0, 0, 0xD, 0x12}}, {2, 5, 1, c.other}});
    Start(1);
    Tick();
    EXPECT_EQ(state.order, 1);
    EXPECT_EQ(state.row, c.row);
  }
}

}  // namespace

namespace {

// Any cells at all, tick after tick with the mixer between: the channels
// always hold what the mixer relies on, and the song stays inside itself.
TEST_F(TrackerRules, AnyCellsKeepTheChannelsPlayable) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  for (int round = 0; round < 20; ++round) {
    SetUp();
    for (PatternBlock& p : patterns)
      for (uint8_t& byte : p) byte = next();
    song.songLength = static_cast<uint8_t>(1 + next() % 4);
    for (int pos = 1; pos <= 4; ++pos) song.orderList[pos] = static_cast<uint8_t>(next() % 5);  // 4: no pattern
    header[kRestartAt31] = next();
    Start(static_cast<uint8_t>(1 + next() % 8));
    for (int tick = 0; tick < 3000; ++tick) {
      uint16_t n = TrackerTick(state, out.data(), kTimerDivisor12kHz);
      ASSERT_GE(n, 1);
      ASSERT_LT(state.order, std::max<int>(song.songLength, 1)) << "round " << round;
      ASSERT_LT(state.row, kRowsPerPattern);
      ASSERT_GE(state.speed, 1);
      for (int c = 0; c < kChannelCount; ++c) {
        const ChannelState& ch = out[c];
        ASSERT_LE(ch.volume, kMaxVolume);
        if (!ch.sampleData) continue;
        const SampleSlot* owner = nullptr;
        for (int k = 1; k <= kSlotCount; ++k)
          if (song.sampleTable[k].sampleData == ch.sampleData) owner = &song.sampleTable[k];
        ASSERT_NE(owner, nullptr);
        ASSERT_LT(ch.position, ch.sampleEnd) << "round " << round << " tick " << tick << " channel " << c + 1;
        ASSERT_LE(ch.sampleEnd, owner->sampleEnd);
        if (ch.loopStart != 0) {
          ASSERT_LT(ch.loopStart, ch.loopEnd);
          ASSERT_LE(ch.loopEnd, owner->sampleEnd);
        }
      }
      for (int i = 0; i < kAdvancesPerTick; ++i)
        for (ChannelState& ch : out) AdvanceChannel(ch);
    }
  }
}

}  // namespace

namespace {

// A tick's length follows the tempo and the timer divisor of that very
// tick, whatever they were on the ticks before: the plain computation,
// tick by tick, with its remainder carried on. Divisor 60000 makes ticks
// shorter than an interrupt, which last one.
TEST_F(TrackerRules, TicksFollowEachChangeOfTempoAndDivisor) {
  const uint8_t tempos[] = {0x20, 0xFF, 0x7D, 0x21, 0xC8, 0xFF, 0x20};
  for (int row = 0; row < kRowsPerPattern; row += 5) Place({{0, row, 1, {0, 0, 0xF, tempos[(row / 5) % 7]}}});
  const uint16_t divisors[] = {99, 56, 255, 60000, 12, 99};
  Start(1);
  uint32_t remainder = 0;
  for (int i = 0; i < 2 * kRowsPerPattern; ++i) {
    uint16_t divisor = divisors[(i / 3) % 6];
    uint16_t n = TrackerTick(state, out.data(), divisor);
    uint32_t perTick = 2u * state.tempoSixteenths * divisor;
    remainder += 5u * 16u * pc::kPitInputHz;
    uint32_t whole = remainder / perTick;
    remainder -= whole * perTick;
    ASSERT_EQ(n, std::max<uint32_t>(whole, 1)) << "tick " << i << ", tempo " << state.tempo << ", divisor " << divisor;
  }
}

// The ticks between rows visit only the channels with an effect running,
// and a row passes over empty cells: an effect, a sample swap or a note
// after them sounds alike on every channel, alone or on all four at once.
TEST_F(TrackerRules, EveryChannelPlaysItsCellsAlike) {
  const uint16_t C2 = 428, C3 = 214;
  struct Case {
    const char* what;
    std::vector<Cell> rows;  // rows 0, 1, ... of the channel
    int ticks;
  };
  const Case cases[] = {
      {"vibrato, then an empty row", {{C2, 1, 0x4, 0x48}, {}}, 6},
      {"tremolo, then an empty row", {{C2, 1, 0x7, 0x48}, {}}, 6},
      {"arpeggio", {{C2, 1, 0x0, 0x37}, {}}, 6},
      {"volume slide after an empty row", {{C2, 1, 0, 0}, {}, {0, 0, 0xA, 0x04}}, 9},
      {"tone portamento", {{C2, 1, 0, 0}, {C3, 0, 0x3, 0x40}, {}}, 9},
      {"retrigger", {{C2, 1, 0xE, 0x92}, {}}, 6},
      {"note cut", {{C2, 1, 0xE, 0xC2}, {}}, 6},
      {"note delay", {{C2, 1, 0, 0}, {C3, 2, 0xE, 0xD2}, {}}, 9},
      {"a sample swap after a sample without a loop", {{C2, 1, 0, 0}, {0, 2, 0, 0}}, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto placeOn = [&](int channel) {
      for (size_t row = 0; row < c.rows.size(); ++row) Place({{0, static_cast<int>(row), channel, c.rows[row]}});
    };
    SetUp();
    placeOn(1);
    Start(3);
    const std::string alone = Trace(c.ticks, 1, true);
    for (int channel = 2; channel <= kChannelCount; ++channel) {
      SetUp();
      placeOn(channel);
      Start(3);
      EXPECT_EQ(Trace(c.ticks, channel, true), alone) << "channel " << channel << " alone";
    }
    SetUp();
    for (int channel = 1; channel <= kChannelCount; ++channel) placeOn(channel);
    Start(3);
    std::string traces[kChannelCount];
    std::vector<std::string> ticks[kChannelCount];
    for (int i = 0; i < c.ticks; ++i) {
      TrackerTick(state, out.data(), kTimerDivisor12kHz);
      for (int k = 0; k < kChannelCount; ++k) {
        std::ostringstream text;
        text << state.voices[k].outPeriod << '/' << int{out[k].volume} << '@';
        if (out[k].sampleData) {
          text << out[k].position;
        } else {
          text << '-';
        }
        ticks[k].push_back(text.str());
      }
      for (int a = 0; a < kAdvancesPerTick; ++a)
        for (ChannelState& ch : out) AdvanceChannel(ch);
    }
    for (int k = 1; k < kChannelCount; ++k) EXPECT_EQ(ticks[k], ticks[0]) << "channel " << k + 1 << " beside the others";
  }
}

// The player leaves its channels at full volume before the song; the first
// row gives each one its voice's, empty cells too.
TEST_F(TrackerRules, TheFirstRowSetsEveryChannel) {
  Place({{0, 0, 2, {428, 1, 0, 0}}});
  Start(3);
  for (ChannelState& c : out) {
    c.volume = kMaxVolume;
    c.effect = 0xC;
    c.effectParam = 0x20;
  }
  Tick();
  for (int c = 0; c < kChannelCount; ++c) {
    SCOPED_TRACE(c + 1);
    EXPECT_EQ(out[c].volume, c == 1 ? 48 : 0);
    EXPECT_EQ(out[c].effect, 0);
    EXPECT_EQ(out[c].effectParam, 0);
  }
}

// Rows are marked played with the number of the song's pass; when that
// number comes round the marks are cleared: a row last played 65536
// passes ago is not taken for one of this pass, and the song's ends fall
// where they fell before.
TEST_F(TrackerRules, ThePassNumberComingRoundChangesNoSongEnd) {
  // The song comes round after 128 ticks; just before, position 1's row 5
  // is given the mark that a pass numbered 1 would have left on it.
  constexpr int kFirstEnd = 2 * kRowsPerPattern;
  auto endsAt = [this](uint16_t firstPass) {
    SetUp();
    song.songLength = 2;
    Start(1);
    state.pass = firstPass;
    std::vector<int> ends;
    for (int tick = 0; tick < 4 * 2 * kRowsPerPattern + 8; ++tick) {
      if (tick == kFirstEnd) state.visits[1][5] = {1, 0};
      uint32_t before = state.songEnds;
      Tick();
      if (state.songEnds != before) ends.push_back(tick);
    }
    return ends;
  };
  const std::vector<int> plain = endsAt(2);
  ASSERT_EQ(plain.size(), 4u);
  ASSERT_EQ(plain[0], kFirstEnd);
  EXPECT_EQ(endsAt(0xFFFE), plain);
  EXPECT_EQ(endsAt(0xFFFF), plain);
}

// The mixer's tick shows a host the row that plays next, the speed and the
// pattern after every tick: through jumps, breaks, loops, delays, speed
// changes and seeks.
TEST_F(TrackerRules, TheMixersTickShowsThePositionThatPlaysNext) {
  Place({{0, 1, 1, {0, 0, 0xF, 0x03}},
         {0, 2, 2, {0, 0, 0xE, 0x60}},
         {0, 3, 2, {0, 0, 0xE, 0x62}},
         {0, 4, 3, {0, 0, 0xE, 0xE2}},
         {0, 6, 1, {0, 0, 0xF, 0x01}},
         {0, 9, 4, {0, 0, 0xD, 0x10}},
         {1, 12, 1, {0, 0, 0xF, 0x05}},
         {1, 14, 2, {0, 0, 0xB, 0x03}},
         {3, 20, 1, {0, 0, 0xB, 0x01}}});
  StartTrackerSong(tracker);
  player.timerDivisor = kTimerDivisor12kHz;
  for (int tick = 0; tick < 1500; ++tick) {
    if (tick == 400) TrackerSeekOrder(tracker, 2);
    if (tick == 401) TrackerSeekOrder(tracker, 0);
    if (tick == 900) TrackerSeekOrder(tracker, 3);
    TrackerSequencerTick();
    ASSERT_EQ(player.orderPos, tracker.order + 1) << "tick " << tick;
    ASSERT_EQ(player.rowPos, kRowPosStart + kRowSize * tracker.row) << "tick " << tick;
    ASSERT_EQ(player.speed, tracker.speed) << "tick " << tick;
    ASSERT_EQ(player.patternPointer.pattern, patterns[tracker.order].data()) << "tick " << tick;
    ASSERT_EQ(player.patternPointer.offset, kRowSize * tracker.row) << "tick " << tick;
  }
}

}  // namespace

namespace {

// What the loader makes of loops by each rule set: the trackers' loops
// from the sample's first byte and of a few bytes, and no loop of one
// word; the show's player as it always read them.
class TrackerRulesLoader : public modtest::MachineFixture {
 protected:
  void TearDown() override {
    sequencerRules = SequencerRules::Show;
    MachineFixture::TearDown();
  }
};

TEST_F(TrackerRulesLoader, LoopsAreTheTrackersUnderTheirRules) {
  modtest::ModuleBuilder b;
  // 1: 8 bytes looping from byte 0; 2: 400 bytes, a repeat of one word at
  // byte 10; 3: 400 bytes looping bytes 100..300.
  b.instruments = {modtest::Instrument{4, 64, 0, 4}, modtest::Instrument{200, 64, 5, 1},
                   modtest::Instrument{200, 64, 50, 100}};
  WriteFile("LOOPS.MOD", b.Bytes());
  struct Expected {
    uint16_t sampleStart, sampleEnd, loopStart, loopEnd;
  };
  struct Case {
    SequencerRules rules;
    Expected slots[3];
  };
  const Case cases[] = {
      // Each sample one byte in, so that a loop from its first byte starts
      // at 1 and 0 still means none.
      // A looping sample ends with its loop.
      {SequencerRules::Tracker, {{1, 9, 1, 9}, {1, 401, 0, 401}, {1, 301, 101, 301}}},
      // A loop ending below byte 10 is none; a loop from byte 0 starts at
      // byte 1; a one-word repeat loops.
      {SequencerRules::Show, {{0, 8, 0, 8}, {0, 400, 10, 12}, {0, 400, 100, 300}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules == SequencerRules::Tracker ? "trackers" : "show");
    sequencerRules = c.rules;
    ASSERT_EQ(LoadModule("LOOPS.MOD"), kLoadOk);
    for (int k = 1; k <= 3; ++k) {
      const SampleSlot& slot = song.sampleTable[k];
      const Expected& e = c.slots[k - 1];
      EXPECT_EQ(slot.sampleStart, e.sampleStart) << k;
      EXPECT_EQ(slot.sampleEnd, e.sampleEnd) << k;
      EXPECT_EQ(slot.loopStart, e.loopStart) << k;
      EXPECT_EQ(slot.loopEnd, e.loopEnd) << k;
      // The sample's first byte is where the slot says.
      EXPECT_EQ(slot.sampleData[slot.sampleStart], modtest::SampleByte(k, 0)) << k;
    }
    FreeModule();
  }
}

}  // namespace
