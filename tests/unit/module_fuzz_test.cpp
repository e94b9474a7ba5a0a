// Thousands of random and mutated module files: each is loaded, played for
// a few hundred ticks with a model of the mixer's sample reads, and
// released. Nothing may read or write outside what the song owns, and the
// heap must be whole again afterwards. Deterministic: one fixed seed.
#include <gtest/gtest.h>

#include <random>

#include "modplayer/module.h"
#include "modplayer/sequencer.h"
#include "module_test_support.h"
#include "platform/runtime.h"

namespace {

using namespace modplayer;
using modtest::Cell;
using modtest::PutCell;

constexpr int kModules = 3000;
constexpr int kTicksPerModule = 300;
constexpr int kSamplesPerTick = 16;

// rateConstant of the default and of the rates 6000..12000, and the largest
// that a timer divisor of 255 gives.
constexpr uint32_t kRateConstants[] = {57600, 152064, 114432, 101376, 91392, 76032, 195840};

// A few well-formed songs to mutate: notes, effects and loops.
std::vector<uint8_t> SeedModule(std::mt19937& rng, bool has31) {
  modtest::ModuleBuilder b;
  b.has31 = has31;
  b.songLength = static_cast<uint8_t>(1 + rng() % 6);
  for (int i = 0; i < b.songLength; ++i) b.orders[i] = static_cast<uint8_t>(rng() % 3);
  b.patterns.resize(3);
  const uint8_t effects[] = {0, 1, 2, 0xA, 0xB, 0xC, 0xD, 0xF};
  for (auto& p : b.patterns) {
    for (int n = 0; n < 40; ++n) {
      Cell c{static_cast<uint16_t>(113 + rng() % 744), static_cast<uint8_t>(rng() % 8),
             effects[rng() % 8], static_cast<uint8_t>(rng())};
      if ((c.effect == 0xB || c.effect == 0xD) && rng() % 8 != 0) c.param %= 4;  // mostly inside the song
      PutCell(p.data(), static_cast<int>(rng() % 64), static_cast<int>(1 + rng() % 4), c);
    }
  }
  for (int k = 0; k < 6; ++k) {
    uint16_t words = static_cast<uint16_t>(rng() % 600);
    b.instruments.push_back({words, static_cast<uint8_t>(rng() % 70), static_cast<uint16_t>(rng() % (words + 1)),
                             static_cast<uint16_t>(rng() % (words + 2))});
  }
  return b.Bytes();
}

std::vector<uint8_t> Mutate(std::vector<uint8_t> file, std::mt19937& rng) {
  const uint8_t interesting[] = {0x00, 0xFF, 0x80, 0x7F, 0x7D, 0x0D, 0x0B, 0x01, 0x02, 0x40, 0x41};
  int edits = 1 + static_cast<int>(rng() % 24);
  for (int e = 0; e < edits && !file.empty(); ++e) {
    // Most edits land in the header, where the lengths and counts are.
    size_t at = rng() % 2 ? rng() % std::min<size_t>(file.size(), 1084) : rng() % file.size();
    switch (rng() % 4) {
      case 0: file[at] = static_cast<uint8_t>(rng()); break;
      case 1: file[at] = interesting[rng() % std::size(interesting)]; break;
      case 2: file[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
      default: file.resize(rng() % (file.size() + 1)); break;  // cut short
    }
  }
  return file;
}

std::vector<uint8_t> RandomFile(std::mt19937& rng) {
  std::vector<uint8_t> file(rng() % 8000);
  for (uint8_t& b : file) b = static_cast<uint8_t>(rng());
  if (file.size() > 1084 && rng() % 2) std::copy_n("M.K.", 4, file.begin() + 1080);
  return file;
}

// A sound header with patterns of random bytes: every cell a random note,
// instrument number and effect.
std::vector<uint8_t> RandomPatterns(std::vector<uint8_t> file, std::mt19937& rng) {
  size_t patternsAt = file[1080] == 'M' ? 1084 : 600;
  for (size_t i = patternsAt; i < std::min(file.size(), patternsAt + 3 * 1024); ++i) file[i] = static_cast<uint8_t>(rng());
  return file;
}

// The size of the song's sample block that `data` names (0: none), to
// check each read against its block. The last answer per channel is kept;
// Forget() drops them when a new song comes.
struct KnownBlock {
  const int8_t* data = nullptr;
  uint16_t size = 0;
};
KnownBlock knownBlocks[kChannelCount];

void Forget() {
  for (KnownBlock& b : knownBlocks) b = KnownBlock{};
}

uint16_t BlockSize(int channel, const int8_t* data) {
  KnownBlock& known = knownBlocks[channel];
  if (known.data == data) return known.size;
  known = KnownBlock{data, 0};
  for (int k = 1; k <= kSlotCount; ++k) {
    const SampleSlot& s = song.sampleTable[k];
    if (s.sampleData == data) known.size = static_cast<uint16_t>(s.sampleEnd - s.sampleStart);
  }
  return known.size;
}

// One output sample of the mixer for one channel: the position moves, the
// end is tested, the byte is read. Gives false on a read that would leave
// the sample's block or a position that would wrap past 65535.
bool AdvanceAndRead(int channel, long& checksum) {
  ChannelState& c = channels[channel];
  if (!c.sampleData) return true;
  unsigned sum = c.fractionAccumulator + c.stepFraction;
  c.fractionAccumulator = static_cast<uint8_t>(sum);
  uint32_t next = c.position + c.stepWhole + (sum >> 8);
  if (next > 0xFFFF) return false;
  if (next >= c.sampleEnd) {
    if (c.loopStart == 0) {
      c.sampleData = nullptr;
      return true;
    }
    c.sampleEnd = c.loopEnd;
    next = c.loopStart;
  }
  c.position = static_cast<uint16_t>(next);
  if (c.position >= BlockSize(channel, c.sampleData)) return false;
  checksum += c.sampleData[c.position] * c.volume;
  return true;
}

class ModuleFuzz : public modtest::MachineFixture {};

TEST_F(ModuleFuzz, RandomAndMutatedModulesLoadAndPlayInsideTheirBlocks) {
  std::mt19937 rng(20260101);
  int loaded = 0;
  int noMemory = 0;
  long checksum = 0;
  for (int m = 0; m < kModules && !HasFailure(); ++m) {
    // Now and then a machine with little memory, for the failure paths.
    if (m % 250 == 0) MakeMachine(m % 500 == 0 ? 600000 : 20000 + static_cast<uint32_t>(rng() % 60000));
    std::vector<uint8_t> file;
    switch (rng() % 6) {
      case 0: file = RandomFile(rng); break;
      case 1: file = SeedModule(rng, rng() % 4 != 0); break;
      case 2: file = RandomPatterns(SeedModule(rng, rng() % 4 != 0), rng); break;
      default: file = Mutate(SeedModule(rng, rng() % 4 != 0), rng); break;
    }
    moduleBase = 0;
    if (rng() % 16 == 0) {  // inside a larger file, or a base past its end
      moduleBase = rng() % 3000;
      std::vector<uint8_t> lead(std::min<uint32_t>(moduleBase, 2000), 0x55);
      file.insert(file.begin(), lead.begin(), lead.end());
    }
    WriteFile("FUZZ.MOD", file);
    uint32_t before = pc::MemAvail();
    uint8_t result = LoadModule("FUZZ.MOD");
    SCOPED_TRACE("module " + std::to_string(m) + ", result " + std::to_string(result));
    ASSERT_TRUE(result == kLoadOk || result == kLoadNoMemory);
    if (result == kLoadNoMemory) {
      ++noMemory;
      ASSERT_EQ(pc::MemAvail(), before);
      continue;
    }
    ++loaded;
    for (int k = 1; k <= kSlotCount; ++k) {
      const SampleSlot& s = song.sampleTable[k];
      if (!s.sampleData) {
        ASSERT_EQ(s.volume, 0) << "slot " << k;
      } else {
        ASSERT_LE(s.volume, kMaxVolume);
        ASSERT_LE(s.sampleEnd, kMaxSampleBytes);
      }
    }

    Forget();
    modtest::ResetPlayerRecords();
    player.rateConstant = kRateConstants[rng() % std::size(kRateConstants)];
    modtest::StartSong();
    bool hostLoops = rng() % 4 != 0;  // some songs run on without the host's reset
    for (int tick = 0; tick < kTicksPerModule; ++tick) {
      bool hostReset = player.orderPos == 0;
      SequencerTick();
      // Every pattern change lands on a position of the order list; only
      // the host's 0 may stand until the next one.
      if (!(hostReset && player.orderPos == 0)) {
        ASSERT_GE(player.orderPos, 1) << "tick " << tick;
        ASSERT_LE(player.orderPos, kOrderCount) << "tick " << tick;
      }
      if (hostLoops && player.orderPos > song.songLength) player.orderPos = 0;
      for (int s = 0; s < kSamplesPerTick; ++s) {
        for (int c = 0; c < kChannelCount; ++c) {
          ASSERT_TRUE(AdvanceAndRead(c, checksum)) << "tick " << tick << " channel " << c + 1;
        }
      }
      if (tick % 16 == 0) {
        modtest::ExpectPlayableState("tick");
        ASSERT_FALSE(HasFailure()) << "tick " << tick;
      }
    }
    FreeModule();
    ASSERT_EQ(pc::MemAvail(), before);
  }
  // The mix of inputs did reach both outcomes and the playing paths.
  EXPECT_GT(loaded, kModules / 2);
  EXPECT_GT(noMemory, 0);
  RecordProperty("checksum", std::to_string(checksum));
}

}  // namespace
