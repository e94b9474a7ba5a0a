// Blocks of timer interrupts taken by a handler's block form against the
// same interrupts one by one: the port accesses at the same virtual times,
// the same sound, the same machine state wherever something looks, and
// modplay's and the show's files byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <fstream>
#include <string>
#include <vector>

#include "apps/modplay/module_file.h"
#include "apps/modplay/options.h"
#include "apps/modplay/outputs.h"
#include "apps/modplay/playback.h"
#include "file_bytes.h"
#include "modplayer/player.h"
#include "module_test_support.h"
#include "modplayer/sequencer.h"
#include "modplayer/tracker_rules.h"
#include "platform/console/console.h"
#include "platform/devices/parallel_dac.h"
#include "platform/devices/sound_blaster.h"
#include "platform/hardware.h"
#include "platform/host/test_run.h"
#include "platform/machine.h"
#include "show/show.h"
#include "tests/unit/show_self.h"
#include "tests/unit/temp_directory.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kTimerDivisor = 99;
constexpr uint32_t kTicksPerBlockEnd = 50;  // every 50th interrupt does more than its write

// What the machine holds, as a program or an event could see it.
struct MachineState {
  pc::Ticks now = 0;
  pc::Ticks nextEvent = 0;
  uint64_t portAccesses = 0;
  uint64_t batched = 0;
  uint8_t picMask = 0, picInService = 0, picRequests = 0;
  uint32_t channel2Reload = 0;
  bool channel2Output = false;
  uint8_t dacLevel = 0;
  uint8_t dspLevel = 0;
  pc::Ticks dspBusyUntil = 0;
  uint64_t dspLastStatusRead = 0;
  uint32_t interrupts = 0;
  bool operator==(const MachineState&) const = default;
};

uint32_t toyInterrupts = 0;
uint32_t toyBlockInterrupts = 0;
uint16_t toyPort = 0;
std::vector<MachineState> looks;

uint8_t ToyByte(uint32_t n) { return static_cast<uint8_t>(1 + (n * 37) % 60); }

MachineState Look(pc::Machine& m) {
  return {m.now,
          m.NextEventTime(),
          m.portAccessCount,
          m.batchedInterrupts,
          m.pic.Mask(),
          m.pic.InService(),
          m.pic.Requests(),
          m.pit.ReloadOf(2),
          m.pit.Channel2OutputAt(m.now),
          m.parallelDac->LevelAt(0x378),
          m.soundBlaster->Level(),
          m.soundBlaster->BusyUntil(),
          m.soundBlaster->lastWriteStatusRead,
          toyInterrupts};
}

constexpr uint16_t kDspPort = 0x22C;

void WaitDsp() {
  while (pc::ReadPort(kDspPort) & 0x80) {
  }
}

// One byte to the port (on the DSP its direct output); every 50th
// interrupt also flips the speaker's enable bit.
void ToyHandler() {
  uint32_t n = ++toyInterrupts;
  if (toyPort == kDspPort) {
    WaitDsp();
    pc::WritePort(kDspPort, 0x10);
    WaitDsp();
  }
  pc::WritePort(toyPort, ToyByte(n));
  if (n % kTicksPerBlockEnd == 0) pc::WritePort(0x61, pc::ReadPort(0x61) ^ 0x02);
  pc::WritePort(0x20, 0x20);
}

void ToyBlock(pc::TimerBlock& block) {
  uint32_t n = 0;
  const uint32_t most = toyPort == kDspPort ? block.mostDsp : block.most;
  while (n < most && (toyInterrupts + 1) % kTicksPerBlockEnd != 0) block.values[n++] = ToyByte(++toyInterrupts);
  toyBlockInterrupts += n;
  block.count = n;
  block.port = toyPort;
  block.form = toyPort == kDspPort ? pc::TimerBlock::Form::DspDirect : pc::TimerBlock::Form::Write;
}

void ToyProgram() {
  pc::Machine& m = pc::CurrentMachine();
  pc::WritePort(0x61, pc::ReadPort(0x61) | 0x03);
  pc::WritePort(0x43, 0x90);  // channel 2: mode 0, low byte only
  if (toyPort == kDspPort) {
    WaitDsp();
    pc::WritePort(kDspPort, 0xD1);  // the DSP's speaker on
  }
  pc::SetInterruptVector(8, ToyHandler);
  pc::SetTimerBlockForm(ToyHandler, ToyBlock);
  pc::WritePort(0x43, 0x36);
  pc::WritePort(0x40, kTimerDivisor & 0xFF);
  pc::WritePort(0x40, kTimerDivisor >> 8);
  // Waits of many lengths, each followed by a read: one that ends inside
  // an interrupt's accesses goes on at the end of the interrupt.
  for (uint32_t i = 0; i < 400; ++i) {
    m.Advance(37 + i * 113 % 700);
    pc::ReadPort(i % 3 ? 0x61 : kDspPort);
  }
  while (!pc::KeyPressed()) pc::DelayMilliseconds(7);
  pc::ReadKey();
  pc::DelayMilliseconds(100);
  looks.push_back(Look(m));
  pc::WritePort(0x43, 0x36);
  pc::WritePort(0x40, 0);
  pc::WritePort(0x40, 0);
}

struct ToyRun {
  pc::InProcessRun result;
  std::vector<MachineState> looks;
  uint32_t blockInterrupts = 0;
};

ToyRun RunToy(uint16_t port, bool blocks) {
  toyInterrupts = toyBlockInterrupts = 0;
  toyPort = port;
  looks.clear();
  pc::InProcessSetup setup;
  setup.arguments = {"--pc-keys=+200ms,a"};
  setup.logPorts = true;
  setup.keepAudio = true;
  setup.configure = [blocks](pc::MachineConfig& c) { c.timerBlocks = blocks; };
  // Looks at odd times, each inside what would be a block; one of them
  // masks the timer for a while, its request waiting, latched.
  setup.prepare = [](pc::Machine& m) {
    for (int ms : {13, 41, 77, 119, 240, 290})
      m.ScheduleAt(pc::TicksFromMilliseconds(ms) + 31, [&m] { looks.push_back(Look(m)); });
    m.ScheduleAt(pc::TicksFromMilliseconds(250) + 5, [&m] { m.Out(0x21, m.pic.Mask() | 0x01); });
    m.ScheduleAt(pc::TicksFromMilliseconds(253) + 66, [&m] { m.Out(0x21, m.pic.Mask() & 0xFE); });
  };
  ToyRun run{pc::RunInProcess(ToyProgram, setup), looks, toyBlockInterrupts};
  return run;
}

TEST(TimerBlock, TheMachineAfterABlockIsAsAfterItsInterruptsOneByOne) {
  for (uint16_t port : {uint16_t{0x378}, uint16_t{0x42}, kDspPort}) {
    SCOPED_TRACE(port);
    ToyRun plain = RunToy(port, false);
    ToyRun block = RunToy(port, true);
    ASSERT_EQ(plain.result.exitCode, 0) << plain.result.errors;
    EXPECT_EQ(plain.blockInterrupts, 0u);
    // Most interrupts came in blocks, and no more than the plain run took.
    EXPECT_GT(block.blockInterrupts, plain.looks.back().interrupts / 2);
    ASSERT_EQ(block.looks.size(), plain.looks.size());
    for (size_t i = 0; i < plain.looks.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(block.looks[i] == plain.looks[i]) << "at tick " << plain.looks[i].now << ": block run at "
                                                   << block.looks[i].now << ", " << block.looks[i].interrupts
                                                   << " interrupts against " << plain.looks[i].interrupts;
    }
    EXPECT_EQ(block.result.endedAt, plain.result.endedAt);
    ASSERT_EQ(block.result.portLog.size(), plain.result.portLog.size());
    for (size_t i = 0; i < plain.result.portLog.size(); ++i) {
      const pc::PortAccess& a = plain.result.portLog[i];
      const pc::PortAccess& b = block.result.portLog[i];
      if (a.at != b.at || a.port != b.port || a.value != b.value || a.write != b.write) {
        ADD_FAILURE() << "port access " << i << " differs: tick " << b.at << " port " << std::hex << b.port
                      << " against tick " << std::dec << a.at << " port " << std::hex << a.port;
        break;
      }
    }
    EXPECT_FALSE(plain.result.audio.empty());
    EXPECT_TRUE(block.result.audio == plain.result.audio) << "the sound differs";
  }
}

// Random songs (short samples, loops that end at the sample's end, every
// effect of the seed list, volume and master volume) on each device, rule
// set and a few rates: the player's port accesses and its channels after
// the play, with the blocks and without.
TEST(TimerBlockPlayer, RandomSongsMakeTheSameAccessesInBlocks) {
  const fs::path dir = MakeTempDirectory("nerith-block-songs");
  std::mt19937 rng(20270103);
  const uint16_t ports[] = {0x378, 0x42, 0x22C};
  const uint16_t rates[] = {6000, 12000, 22050, 44100};
  const uint8_t effects[] = {0, 1, 2, 3, 4, 0xA, 0xB, 0xC, 0xD, 0xF};
  uint64_t blockInterrupts = 0;
  for (int n = 0; n < 60; ++n) {
    modtest::ModuleBuilder b;
    b.songLength = static_cast<uint8_t>(1 + rng() % 3);
    for (int i = 0; i < b.songLength; ++i) b.orders[i] = static_cast<uint8_t>(rng() % 2);
    b.patterns.resize(2);
    for (auto& p : b.patterns)
      for (int c = 0; c < 30; ++c) {
        modtest::Cell cell{static_cast<uint16_t>(113 + rng() % 744), static_cast<uint8_t>(rng() % 5),
                           effects[rng() % std::size(effects)], static_cast<uint8_t>(rng())};
        if (cell.effect == 0xB || cell.effect == 0xD) cell.param %= 3;
        modtest::PutCell(p.data(), static_cast<int>(rng() % 64), static_cast<int>(1 + rng() % 4), cell);
      }
    for (int k = 0; k < 4; ++k) {
      auto words = static_cast<uint16_t>(1 + rng() % 300);
      auto start = static_cast<uint16_t>(rng() % words);
      // No loop, a loop to the end, or one inside.
      auto length = static_cast<uint16_t>(rng() % 3 == 0 ? 1 : rng() % 2 ? words - start : 1 + rng() % (words - start));
      b.instruments.push_back({words, static_cast<uint8_t>(rng() % 65), start, length});
    }
    std::vector<uint8_t> bytes = b.Bytes();
    std::ofstream(dir / "SONG.MOD", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const uint16_t port = ports[n % std::size(ports)];
    const uint16_t rate = rates[rng() % std::size(rates)];
    const auto rules = rng() % 2 ? modplayer::SequencerRules::Tracker : modplayer::SequencerRules::Show;
    const auto masterVolume = static_cast<uint16_t>(rng() % 2 ? 256 : rng() % 257);
    SCOPED_TRACE("song " + std::to_string(n) + ", port " + std::to_string(port) + ", " + std::to_string(rate) + " Hz");
    std::vector<pc::PortAccess> logs[2];
    std::vector<uint32_t> ends[2];
    // The player keeps some of its channels' and sequencer's fields from
    // song to song: both runs start from the same.
    modplayer::ChannelState channelsBefore[modplayer::kChannelCount];
    std::copy(std::begin(modplayer::channels), std::end(modplayer::channels), channelsBefore);
    const modplayer::TrackerState trackerBefore = modplayer::tracker;
    for (bool blocks : {false, true}) {
      std::copy(std::begin(channelsBefore), std::end(channelsBefore), modplayer::channels);
      modplayer::tracker = trackerBefore;
      pc::MachineConfig config;
      config.drivePath = dir.string();
      config.timerBlocks = blocks;
      pc::Machine machine(config);
      const modplayer::SequencerRules before = modplayer::sequencerRules;
      modplayer::sequencerRules = rules;
      modplayer::PlayerDefaults();
      ASSERT_EQ(modplayer::StartPlayer("SONG.MOD", port, 0, rate), modplayer::kStartPlaying);
      modplayer::player.masterVolume = masterVolume;
      machine.portLog = &logs[blocks];
      const uint64_t batched = machine.batchedInterrupts;
      // Waits of a few lengths with the show's loop test between them.
      for (int step = 0; step < 40; ++step) {
        machine.Advance(pc::TicksFromMicroseconds(2000 + 3917 * (step % 7)));
        if (modplayer::player.orderPos > modplayer::song.songLength) modplayer::player.orderPos = 0;
      }
      machine.portLog = nullptr;
      if (blocks) blockInterrupts += machine.batchedInterrupts - batched;
      // What the mixer moves (the sample's address is the machine's own).
      for (const modplayer::ChannelState& c : modplayer::channels)
        ends[blocks].insert(ends[blocks].end(), {c.sampleData != nullptr, c.position, c.fractionAccumulator,
                                                 c.sampleEnd, c.loopStart, c.loopEnd, c.volume, c.stepWhole,
                                                 c.stepFraction});
      modplayer::StopPlayer();
      modplayer::sequencerRules = before;
    }
    ASSERT_FALSE(logs[0].empty());
    ASSERT_EQ(logs[1].size(), logs[0].size());
    for (size_t i = 0; i < logs[0].size(); ++i) {
      const pc::PortAccess& a = logs[0][i];
      const pc::PortAccess& c = logs[1][i];
      ASSERT_TRUE(a.at == c.at && a.port == c.port && a.value == c.value && a.write == c.write)
          << "access " << i << ": tick " << c.at << " port " << c.port << " value " << int(c.value) << " against tick "
          << a.at << " port " << a.port << " value " << int(a.value);
    }
    EXPECT_EQ(ends[1], ends[0]) << "the channels differ after the play";
  }
  // Most of those interrupts came in blocks.
  EXPECT_GT(blockInterrupts, 60u * 10000u);
  fs::remove_all(dir);
}

// modplay's --raw and --wav files of the show's module, with the blocks
// and without.
class ModplayBlockTest : public ::testing::Test {
 protected:
  // modplay sets the player's rules for the run: the next test finds
  // them as they were.
  void SetUp() override { rules = modplayer::sequencerRules; }
  void TearDown() override { modplayer::sequencerRules = rules; }
  modplayer::SequencerRules rules{};

  struct Files {
    std::string raw, wav;
    uint64_t interrupts = 0;
    int exitCode = -1;
  };

  Files PlayModule(bool blocks, modplay::Device device, modplayer::SequencerRules rules,
                   std::vector<std::string> arguments, double seconds, std::optional<uint64_t> interrupts,
                   uint16_t first, uint16_t second) {
    modplay::options = modplay::Options{};
    modplay::options.rules = rules;
    modplay::options.device = device;
    modplay::options.deviceNamed = true;
    if (device == modplay::Device::Dac) modplay::options.firstPort = modplay::kDacPort;
    if (device == modplay::Device::Speaker) modplay::options.firstPort = 0x42;
    if (device == modplay::Device::Ports) {
      modplay::options.firstPort = first;
      modplay::options.secondPort = second;
    }
    modplay::options.seconds = seconds;
    modplay::options.interrupts = interrupts;
    modplay::options.loops = 0;
    const std::string base = ::testing::TempDir() + "timer_block_" + std::to_string(getpid());
    modplay::options.rawPath = base + ".raw";
    modplay::options.wavPath = base + ".wav";
    modplay::options.force = modplay::options.forceWav = true;
    modplay::playback = modplay::Playback{};
    modplay::playback.headless = true;
    modplay::playback.keysCanCome = !arguments.empty();
    modplay::options.files = {std::string(NERITH_BINARY_DIR) + "/payload/murkeld.mod"};
    modplay::playback.drive = modplay::MakePlayDrive();
    pc::InProcessSetup setup;
    arguments.push_back(modplay::kStagedName);
    setup.arguments = arguments;
    setup.configure = [drive = modplay::playback.drive, blocks](pc::MachineConfig& c) {
      c.driveVolume = drive;
      c.timerBlocks = blocks;
    };
    pc::InProcessRun run = pc::RunInProcess(modplay::PlayEntry, setup);
    EXPECT_TRUE(modplay::CloseOutputs(true));
    Files files{ReadAll(modplay::options.rawPath), ReadAll(modplay::options.wavPath), modplay::playback.interrupts,
                run.exitCode};
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    fs::remove(modplay::options.rawPath);
    fs::remove(modplay::options.wavPath);
    return files;
  }
};

TEST_F(ModplayBlockTest, RawAndWavAreTheSameWithTheBlocksAndWithout) {
  struct Case {
    const char* what;
    modplay::Device device;
    modplayer::SequencerRules rules;
    std::vector<std::string> arguments;
    double seconds;
    std::optional<uint64_t> interrupts;
    uint16_t first = 0, second = 0;  // with Device::Ports
  };
  using modplay::Device;
  using Rules = modplayer::SequencerRules;
  const std::string keys = "--pc-keys=+700ms,+,+300ms,Space,+250ms,Space,+400ms,],+300ms,Right,+200ms,1,+300ms,-,+2s,q";
  const Case cases[] = {
      {"speaker, trackers' rules", Device::Speaker, Rules::Tracker, {}, 4, {}},
      {"speaker, the show's rules", Device::Speaker, Rules::Show, {}, 4, {}},
      {"DAC, trackers' rules", Device::Dac, Rules::Tracker, {}, 4, {}},
      {"DAC, the show's rules", Device::Dac, Rules::Show, {}, 4, {}},
      {"Sound Blaster, trackers' rules", Device::SoundBlaster, Rules::Tracker, {}, 4, {}},
      {"Sound Blaster, the show's rules", Device::SoundBlaster, Rules::Show, {}, 4, {}},
      // Keys: volume, pause, a seek, an order position, a mute.
      {"speaker with keys", Device::Speaker, Rules::Tracker, {keys}, 20, {}},
      {"DAC with keys, the show's rules", Device::Dac, Rules::Show, {keys}, 20, {}},
      // A count of interrupts that ends between two ticks.
      {"an odd count of interrupts", Device::Dac, Rules::Tracker, {}, 10, 20011},
      // Two ports: half apart (the trackers' default) and fully apart.
      {"two DACs, trackers' rules", Device::Ports, Rules::Tracker, {}, 4, {}, 0x378, 0x278},
      {"DAC and speaker, the show's rules", Device::Ports, Rules::Show, {}, 4, {}, 0x378, 0x42},
      {"speaker and DAC with keys", Device::Ports, Rules::Tracker, {keys}, 20, {}, 0x42, 0x378},
      {"Sound Blaster and DAC", Device::Ports, Rules::Tracker, {}, 4, {}, 0x22C, 0x378},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Files plain = PlayModule(false, c.device, c.rules, c.arguments, c.seconds, c.interrupts, c.first, c.second);
    Files block = PlayModule(true, c.device, c.rules, c.arguments, c.seconds, c.interrupts, c.first, c.second);
    EXPECT_GT(plain.raw.size(), 20000u);
    EXPECT_GT(plain.wav.size(), 100000u);
    if (c.interrupts) {
      EXPECT_EQ(plain.raw.size(), *c.interrupts * (c.second != 0 ? 2 : 1));
    }
    EXPECT_EQ(block.interrupts, plain.interrupts);
    EXPECT_TRUE(block.raw == plain.raw) << "the raw bytes differ";
    EXPECT_TRUE(block.wav == plain.wav) << "the recording differs";
  }
}

// The show's recording and screens, with the blocks and without, on the
// speaker and on the Sound Blaster.
TEST(TimerBlockShow, TheShowIsTheSameWithTheBlocksAndWithout) {
  const fs::path dir = MakeTempDirectory("nerith-block");
  fs::create_directories(dir / "drive");
  WriteShowSelf(dir / "NOCTIVAN.EXE");
  for (const char* card : {"--pc-sb=off", "--pc-sb=220"}) {
    SCOPED_TRACE(card);
    pc::InProcessRun runs[2];
    for (bool blocks : {false, true}) {
      pc::InProcessSetup setup;
      setup.dosName = "NOCTIVAN.EXE";
      setup.selfPath = (dir / "NOCTIVAN.EXE").string();
      setup.arguments = {"--pc-drive=" + (dir / "drive").string(), card, "--pc-keys=+7s,Esc"};
      setup.keepAudio = true;
      setup.configure = [blocks](pc::MachineConfig& c) { c.timerBlocks = blocks; };
      runs[blocks] = pc::RunInProcess(show::ShowMain, setup);
    }
    EXPECT_EQ(runs[0].exitCode, 0) << runs[0].errors;
    EXPECT_EQ(runs[1].exitCode, runs[0].exitCode);
    EXPECT_EQ(runs[1].endedAt, runs[0].endedAt);
    EXPECT_FALSE(runs[0].audio.empty());
    EXPECT_TRUE(runs[1].audio == runs[0].audio) << "the sound differs";
    EXPECT_EQ(runs[1].ExitScreen(), runs[0].ExitScreen());
  }
  fs::remove_all(dir);
}

}  // namespace
