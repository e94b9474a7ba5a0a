// The player's start and stop: timing for each rate, the port choices, what
// the timer, the interrupt controller, the vector and the speaker gate hold
// before, during and after, every start result, and when the first row
// sounds.
#include "modplayer/player.h"

#include <gtest/gtest.h>

#include <vector>

#include "modplayer/mixer.h"
#include "module_test_support.h"
#include "platform/hardware.h"
#include "platform/devices/sound_blaster.h"

namespace {

using namespace modplayer;
using modtest::Cell;
using modtest::Instrument;
using modtest::ModuleBuilder;

// A module whose first row starts instrument 1 (a loud non-zero sample)
// on channel 1.
ModuleBuilder ToneModule() {
  ModuleBuilder b;
  b.instruments = {Instrument{64, 64, 0, 1}};
  modtest::PutCell(b.patterns[0].data(), 0, 1, Cell{428, 1, 0, 0});
  return b;
}

class PlayerTest : public modtest::MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    modtest::ResetPlayerRecords();
    WriteFile("TONE.MOD", ToneModule().Bytes());
    PlayerDefaults();
  }
  void TearDown() override {
    machine->portLog = nullptr;
    StopPlayer();
    MachineFixture::TearDown();
  }
  void LogPorts() {
    log.clear();
    machine->portLog = &log;
  }
  std::vector<uint8_t> WritesTo(uint16_t port) const {
    std::vector<uint8_t> out;
    for (const pc::PortAccess& a : log)
      if (a.write && a.port == port) out.push_back(a.value);
    return out;
  }
  // Runs the machine until the handler has sent `count` samples to `port`.
  void RunInterrupts(uint16_t port, size_t count) {
    while (WritesTo(port).size() < count) machine->Advance(1);
  }
  std::vector<pc::PortAccess> log;
};

TEST_F(PlayerTest, TimingForEachRateIsComputedAlsoWhenTheStartFails) {
  struct Case {
    uint16_t rate, divisor, samplesPerTick;
    uint32_t rateConstant;
  };
  const Case cases[] = {{6000, 198, 120, 152064}, {8000, 149, 160, 114432}, {9000, 132, 180, 101376},
                        {10000, 119, 200, 91392}, {12000, 99, 240, 76032},
                        // Below the slowest programmable rate, and 0, the slowest is taken.
                        {4661, 255, 93, 195840}, {4000, 255, 93, 195840}, {0, 255, 93, 195840}};
  for (const Case& c : cases) {
    EXPECT_EQ(StartPlayer("TONE.MOD", 0, 0, c.rate), kStartNoPort);
    EXPECT_EQ(player.timerDivisor, c.divisor) << c.rate;
    EXPECT_EQ(player.samplesPerTick, c.samplesPerTick) << c.rate;
    EXPECT_EQ(player.rateConstant, c.rateConstant) << c.rate;
  }
}

TEST_F(PlayerTest, Rate8000ProgramsTimer0With149ThenZero) {
  LogPorts();
  ASSERT_EQ(StartPlayer("TONE.MOD", 0x378, 0, 8000), kStartPlaying);
  EXPECT_EQ(WritesTo(0x40), (std::vector<uint8_t>{149, 0}));
  EXPECT_EQ(machine->pit.ReloadOf(0), 149u);
  EXPECT_EQ(machine->pit.ModeOf(0), pc::PitMode::SquareWave);
  std::vector<uint8_t> control = WritesTo(0x43);
  EXPECT_EQ(control, (std::vector<uint8_t>{0x36, 0x90}));  // timer 0, then channel 2 for the speaker
}

TEST_F(PlayerTest, PortChoices) {
  struct Case {
    uint16_t first, second;
    uint16_t outputPort, secondOutputPort;
    uint8_t stereo;
    pc::InterruptHandler handler;
  };
  const Case cases[] = {
      {0, 0x42, 0x42, 0, 0, MonoSampleInterrupt},
      {0x42, 0, 0x42, 0, 0, MonoSampleInterrupt},
      {0x378, 0x278, 0x378, 0x278, 1, TwoPortSampleInterrupt},
      {0x22C, 0x42, 0x22C, 0x42, 1, TwoPortSampleInterrupt},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(StartPlayer("TONE.MOD", c.first, c.second, 12000), kStartPlaying);
    EXPECT_EQ(player.outputPort, c.outputPort);
    EXPECT_EQ(player.secondOutputPort, c.secondOutputPort);
    EXPECT_EQ(player.stereo, c.stereo);
    EXPECT_EQ(pc::GetInterruptVector(8), c.handler) << std::hex << c.first << "," << c.second;
    StopPlayer();
  }
}

TEST_F(PlayerTest, NoPortOpensNoFile) {
  LogPorts();
  EXPECT_EQ(StartPlayer("NONE.MOD", 0, 0, 12000), kStartNoPort);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(song.moduleHeader, nullptr);
  EXPECT_EQ(player.playing, 0);
}

TEST_F(PlayerTest, DspGetsTheTimeConstantBeforeTheHandlerOnlyOnADspPort) {
  struct Case {
    uint16_t first, second;
    std::vector<uint8_t> dspBytes;  // what reached 22Ch before the first interrupt
  };
  const Case cases[] = {
      {0x22C, 0, {0x40, 0xCE}},
      // Two ports: the 10h that introduces the first data byte goes out too.
      {0x22C, 0x378, {0x40, 0xCE, 0x10}},
      {0x378, 0, {}},
      {0x42, 0, {}},
  };
  for (const Case& c : cases) {
    LogPorts();
    machine->vectors[8] = nullptr;  // no interrupt may run during the start
    PlayerDefaults();
    ASSERT_EQ(StartPlayer("TONE.MOD", c.first, c.second, 12000), kStartPlaying);
    machine->portLog = nullptr;
    EXPECT_EQ(WritesTo(0x22C), c.dspBytes) << std::hex << c.first;
    // The DSP bytes went out before the mask was opened and the timer set.
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i].write && log[i].port == 0x22C) {
        for (size_t j = 0; j < i; ++j) EXPECT_FALSE(log[j].write && (log[j].port == 0x21 || log[j].port == 0x40));
      }
    }
    StopPlayer();
  }
}

TEST_F(PlayerTest, FailedLoadsLeaveTheMachineAsItWas) {
  for (uint32_t memory : {600000u, 4000u}) {  // 4000: too little for the module and its headroom
    MakeMachine(memory);
    WriteFile("TONE.MOD", ToneModule().Bytes());
    PlayerDefaults();
    pc::InterruptHandler before = pc::GetInterruptVector(8);
    uint8_t mask = machine->pic.Mask();
    uint8_t gate = machine->systemControl.Value();
    if (memory == 4000u) {
      EXPECT_EQ(StartPlayer("TONE.MOD", 0x42, 0, 12000), kStartNoMemory);
    } else {
      EXPECT_EQ(StartPlayer("MISSING.MOD", 0x42, 0, 12000), kStartCannotOpen);
    }
    EXPECT_EQ(player.playing, 0);
    EXPECT_EQ(pc::GetInterruptVector(8), before);
    EXPECT_EQ(machine->pic.Mask(), mask);
    EXPECT_EQ(machine->systemControl.Value(), gate);
    EXPECT_EQ(machine->pit.ReloadOf(0), 65536u);
    EXPECT_EQ(pc::MaxAvail(), memory) << "nothing of the song stays allocated";
  }
}

TEST_F(PlayerTest, StartTakesTheMachineStopGivesItBack) {
  pc::InterruptHandler bios = pc::GetInterruptVector(8);
  machine->Out(0x21, 0xBB);  // lines 0 and 1 masked too: the stop opens them
  ASSERT_EQ(StartPlayer("TONE.MOD", 0x42, 0, 12000), kStartPlaying);
  EXPECT_EQ(machine->pic.Mask(), 0xFC);
  EXPECT_EQ(player.savedPicMask, 0xBB);
  EXPECT_EQ(machine->systemControl.Value() & 0x03, 0x03);
  EXPECT_EQ(machine->pit.ReloadOf(0), 99u);
  EXPECT_EQ(player.playing, 1);

  StopPlayer();
  EXPECT_EQ(machine->pic.Mask(), 0xB8);
  EXPECT_EQ(machine->pit.ReloadOf(0), 65536u);
  EXPECT_EQ(machine->pit.ModeOf(0), pc::PitMode::SquareWave);
  EXPECT_EQ(machine->systemControl.Value() & 0x03, 0);
  EXPECT_EQ(machine->pit.ModeOf(2), pc::PitMode::InterruptOnTerminalCount);
  EXPECT_EQ(pc::GetInterruptVector(8), bios);
  EXPECT_EQ(player.playing, 0);
  EXPECT_EQ(song.moduleHeader, nullptr);
  EXPECT_EQ(pc::MaxAvail(), 600000u) << "the song's memory went back";

  // The system tick runs again.
  uint32_t ticks = machine->ReadWord(0x46C);
  machine->Advance(pc::TicksFromMilliseconds(200));
  EXPECT_GT(machine->ReadWord(0x46C), ticks);
}

TEST_F(PlayerTest, StopWithoutAStartTouchesNothing) {
  LogPorts();
  StopPlayer();
  EXPECT_EQ(StartPlayer("MISSING.MOD", 0x42, 0, 12000), kStartCannotOpen);
  log.clear();
  StopPlayer();
  StopPlayer();
  EXPECT_TRUE(log.empty());
}

TEST_F(PlayerTest, FirstRowSoundsAfterOnePlusFiveTicksOfInterrupts) {
  LogPorts();
  ASSERT_EQ(StartPlayer("TONE.MOD", 0x378, 0, 12000), kStartPlaying);
  const size_t rowAt = 1 + 5 * player.samplesPerTick;  // the sixth tick decodes the row
  RunInterrupts(0x378, rowAt);
  std::vector<uint8_t> samples = WritesTo(0x378);
  for (size_t i = 0; i < rowAt; ++i) ASSERT_EQ(samples[i], 128) << "interrupt " << i + 1;
  EXPECT_NE(channels[0].sampleData, nullptr);
  RunInterrupts(0x378, rowAt + 1);
  // Heard at the next interrupt: period 428 at 12000 Hz is a step of
  // 177/256, no whole byte, so the first byte is the one at the start,
  // instrument 1's 37, which contributes 9 at volume 64.
  EXPECT_EQ(channels[0].stepWhole, 0);
  EXPECT_EQ(WritesTo(0x378)[rowAt], 137);
}

}  // namespace
