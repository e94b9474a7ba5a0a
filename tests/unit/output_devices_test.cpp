// The player's output devices: device codes, the speaker's count table,
// Sound Blaster detection across the six bases, and the DSP's timed write.
#include "modplayer/output_devices.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "modplayer/player_state.h"
#include "platform/machine.h"
#include "platform/devices/sound_blaster.h"

namespace {

using namespace modplayer;

TEST(SpeakerTable, CountsAtTheEdgesOfItsSteps) {
  struct Case {
    int sample;
    uint8_t count;
  };
  const Case cases[] = {{0, 1}, {10, 1}, {11, 2}, {128, 33}, {142, 47}, {143, 48}, {240, 62}, {241, 63}, {255, 63}};
  for (const Case& c : cases) EXPECT_EQ(kSpeakerTable[c.sample], c.count) << "sample " << c.sample;
}

TEST(SpeakerTable, NeverFallsAndClimbsOneCountPerSampleInTheMiddle) {
  for (int s = 1; s < 256; ++s) {
    EXPECT_GE(kSpeakerTable[s], kSpeakerTable[s - 1]) << "sample " << s;
    EXPECT_LE(kSpeakerTable[s], 63) << "sample " << s;
  }
  for (int s = 113; s <= 142; ++s) EXPECT_EQ(kSpeakerTable[s], s - 95) << "sample " << s;
}

TEST(DeviceCode, ClassifiesByValueThenByTheDspMask) {
  struct Case {
    DeviceCode code;
    DeviceKind kind;
  };
  const Case cases[] = {
      {0x000, DeviceKind::None},         {0x042, DeviceKind::Speaker},
      {0x22C, DeviceKind::SoundBlaster}, {0x20C, DeviceKind::SoundBlaster},  // matches the mask, never detected
      {0x2FC, DeviceKind::SoundBlaster}, {0xF26C, DeviceKind::SoundBlaster},  // bits 4-7 and 12-15 are free
      {0x378, DeviceKind::Dac},          {0x278, DeviceKind::Dac},
      {0x3BC, DeviceKind::Dac},          {0x22D, DeviceKind::Dac},
      {0x32C, DeviceKind::Dac},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyDevice(c.code), c.kind) << std::hex << "code " << c.code;
}

struct DetectionCase {
  const char* name;
  uint16_t cardBase;        // the machine's own card, 0 for none
  uint16_t secondCardBase;  // another card beside it, 0 for none
  pc::Ticks resetDelay;     // how long the first card takes to answer a reset
  DeviceCode expected;
};

class DetectSoundBlasterTest : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(DetectSoundBlasterTest, FindsTheFirstCardThatAnswers) {
  const DetectionCase& c = GetParam();
  pc::MachineConfig config;
  config.soundBlasterBase = c.cardBase;
  pc::Machine machine(config);
  if (machine.soundBlaster) machine.soundBlaster->resetDelayTicks = c.resetDelay;
  std::unique_ptr<pc::SoundBlaster> second;
  if (c.secondCardBase) second = std::make_unique<pc::SoundBlaster>(machine, c.secondCardBase);

  EXPECT_EQ(DetectSoundBlaster(), c.expected);

  // The card found has its speaker on and its write buffer free.
  pc::SoundBlaster* found = nullptr;
  if (machine.soundBlaster && c.expected == machine.soundBlaster->Base() + kDspWrite) found = machine.soundBlaster.get();
  if (second && c.expected == second->Base() + kDspWrite) found = second.get();
  if (c.expected != 0) {
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->SpeakerOn());
    EXPECT_EQ(machine.In(c.expected) & kDspBusyBit, 0);
  }
}

// One attempt is 512 status reads of one tick each: an answer that comes
// after six of them is too late. A card found late also keeps its write
// buffer busy as long after the second reset, longer than the 2550 reads
// allowed, so the answer on the sixth attempt gives 0 rather than going on
// to the next card.
constexpr pc::Ticks kFast = pc::SoundBlaster::kResetTicks;
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectSoundBlasterTest,
    ::testing::Values(DetectionCase{"At220", 0x220, 0, kFast, 0x22C},
                      DetectionCase{"At210", 0x210, 0, kFast, 0x21C},
                      DetectionCase{"At260", 0x260, 0, kFast, 0x26C},
                      DetectionCase{"At220And240", 0x220, 0x240, kFast, 0x22C},
                      DetectionCase{"At280IsNoScannedBase", 0x280, 0, kFast, 0},
                      DetectionCase{"NoCard", 0, 0, kFast, 0},
                      DetectionCase{"SeventhAttemptSkipsTheBase", 0x220, 0x240, 6 * 512 + 256, 0x24C},
                      DetectionCase{"SixthAttemptFindsTheBaseButItStaysBusy", 0x220, 0x240, 5 * 512 + 256, 0}),
    [](const ::testing::TestParamInfo<DetectionCase>& info) { return std::string(info.param.name); });

TEST(DspWrite, WritesOnceTheDspIsReady) {
  pc::Machine machine;  // card at 220h
  std::vector<pc::PortAccess> log;
  machine.portLog = &log;
  player.outputPort = 0x22C;
  DspWrite(0x40);
  DspWrite(0xCE);
  machine.portLog = nullptr;
  std::vector<uint8_t> written;
  for (const pc::PortAccess& a : log)
    if (a.write && a.port == 0x22C) written.push_back(a.value);
  EXPECT_EQ(written, (std::vector<uint8_t>{0x40, 0xCE}));
  EXPECT_EQ(machine.soundBlaster->TimeConstant(), 0xCE);
}

TEST(DspWrite, GivesUpAfter60000BusyReads) {
  pc::MachineConfig config;
  config.soundBlasterBase = 0;  // nothing answers: the port reads FFh, busy for ever
  pc::Machine machine(config);
  std::vector<pc::PortAccess> log;
  machine.portLog = &log;
  player.outputPort = 0x22C;
  DspWrite(0x10);
  machine.portLog = nullptr;
  size_t reads = 0, writes = 0;
  for (const pc::PortAccess& a : log) (a.write ? writes : reads) += a.port == 0x22C;
  EXPECT_EQ(reads, 60000u);
  EXPECT_EQ(writes, 0u);
  EXPECT_EQ(log.size(), 60000u);
}

TEST(SpeakerGate, EnableSetsBothBitsAndOneShotChannel2DisableClearsThemOnly) {
  pc::Machine machine;
  machine.Out(0x61, 0x0C);  // other bits are kept
  EnableSpeaker();
  EXPECT_EQ(machine.systemControl.Value() & 0x0F, 0x0F);
  EXPECT_EQ(machine.pit.ModeOf(2), pc::PitMode::InterruptOnTerminalCount);
  DisableSpeaker();
  EXPECT_EQ(machine.systemControl.Value() & 0x0F, 0x0C);
  EXPECT_EQ(machine.pit.ModeOf(2), pc::PitMode::InterruptOnTerminalCount);
}

}  // namespace
