// The module loader against small module files built here, and against
// real modules from Debian's game-data packages when they are installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "modplayer/module.h"
#include "modplayer/module_info.h"
#include "modplayer/sequencer.h"
#include "module_test_support.h"
#include "platform/runtime.h"

namespace {

using namespace modplayer;
using modtest::Cell;
using modtest::Instrument;
using modtest::ModuleBuilder;
using modtest::PutCell;

class ModuleLoader : public modtest::MachineFixture {
 protected:
  uint8_t Load(const ModuleBuilder& b, const char* name = "SONG.MOD") {
    WriteFile(name, b.Bytes());
    return LoadModule(name);
  }
};

// Slot k holds instrument k's own data, in full up to the cap.
void ExpectSampleData(int k, uint16_t n) {
  const SampleSlot& slot = song.sampleTable[k];
  ASSERT_NE(slot.sampleData, nullptr) << "slot " << k;
  for (uint32_t i = 0; i < n; ++i) {
    ASSERT_EQ(slot.sampleData[i], modtest::SampleByte(k, i)) << "slot " << k << " byte " << i;
  }
}

struct SlotExpect {
  int k;
  bool empty;
  uint16_t end, volume, loopStart, loopEnd;
};

struct LoaderCase {
  const char* name;
  std::function<void(ModuleBuilder&)> build;
  uint16_t instruments;
  uint8_t songLength;
  uint16_t patterns;
  std::vector<SlotExpect> slots;
};

ModuleBuilder WithInstruments(std::vector<Instrument> list) {
  ModuleBuilder b;
  b.instruments = std::move(list);
  return b;
}

const LoaderCase kLoaderCases[] = {
    {"ShowShape: 14 patterns, samples from 15420, 5 and 11..31 empty",
     [](ModuleBuilder& b) {
       b.songLength = 14;
       for (int i = 0; i < 14; ++i) b.orders[i] = static_cast<uint8_t>(13 - i);
       b.patterns.resize(14);
       b.instruments = {{100, 64}, {20, 40}, {3, 10}, {50, 64}, {0, 30}, {8, 1}, {9, 2}, {10, 3}, {11, 4}, {12, 5}};
     },
     31, 14, 14,
     {{1, false, 200, 64, 0, 200}, {4, false, 100, 64, 0, 100}, {5, true, 0, 0, 0, 0}, {10, false, 24, 5, 0, 24},
      {11, true, 0, 0, 0, 0}, {31, true, 0, 0, 0, 0}}},
    {"SignatureMExclamationIs15Instruments",
     [](ModuleBuilder& b) {
       b.has31 = false;
       b.songLength = 3;
       b.orders = {0, 1, 0};
       b.patterns.resize(2);
       b.patterns[0][480] = 'M';  // offset 1080 is row 30 of pattern 0 here
       b.patterns[0][481] = '!';
       b.instruments = {{10, 64}};
     },
     15, 3, 2, {{1, false, 20, 64, 0, 20}, {15, true, 0, 0, 0, 0}, {16, true, 0, 0, 0, 0}}},
    {"SignatureFLIs31Instruments", [](ModuleBuilder& b) { b.signature = "FLT4"; }, 31, 1, 1, {}},
    {"SignatureMButNoFullStopIs15", [](ModuleBuilder& b) { b.has31 = false; b.patterns[0][480] = 'M'; b.patterns[0][481] = 'K'; }, 15, 1, 1, {}},
    {"LengthsOneAndTwoAreEmptyAndTakeNoData",
     [](ModuleBuilder& b) { b.instruments = {{1, 64}, {2, 50}, {5, 33}}; },
     31, 1, 1, {{1, true, 0, 0, 0, 0}, {2, true, 0, 0, 0, 0}, {3, false, 10, 33, 0, 10}}},
    {"VolumeAbove64Is64", [](ModuleBuilder& b) { b.instruments = {{8, 65}, {8, 255}, {8, 64}}; },
     31, 1, 1, {{1, false, 16, 64, 0, 16}, {2, false, 16, 64, 0, 16}, {3, false, 16, 64, 0, 16}}},
    {"Loops",
     [](ModuleBuilder& b) {
       b.instruments = {{500, 64, 0, 1},      // repeat length 1: no loop
                        {500, 64, 0, 500},    // whole sample: from the second byte
                        {500, 64, 400, 200},  // past the end: cut at the end
                        {500, 64, 100, 1},    // ends at byte 202: a 2-byte loop
                        {500, 64, 2, 2},      // ends at byte 8: below 10, no loop
                        {500, 64, 3, 2}};     // ends at byte 10: loops
     },
     31, 1, 1,
     {{1, false, 1000, 64, 0, 1000}, {2, false, 1000, 64, 1, 1000}, {3, false, 1000, 64, 800, 1000},
      {4, false, 1000, 64, 200, 202}, {5, false, 1000, 64, 0, 1000}, {6, false, 1000, 64, 6, 10}}},
    {"DamagedLoopsDoNotLoop",
     [](ModuleBuilder& b) {
       b.instruments = {{500, 64, 500, 10},        // repeat start at the end
                        {500, 64, 900, 10},        // repeat start past the end
                        {500, 64, 100, 0},         // repeat length 0: an empty loop
                        {500, 64, 65535, 65535}};  // wraps in 16 bits, past the end in 32
     },
     31, 1, 1,
     {{1, false, 1000, 64, 0, 1000}, {2, false, 1000, 64, 0, 1000}, {3, false, 1000, 64, 0, 1000},
      {4, false, 1000, 64, 0, 1000}}},
    {"SixtyFourPatterns",
     [](ModuleBuilder& b) {
       b.songLength = 64;
       for (int i = 0; i < 64; ++i) b.orders[i] = static_cast<uint8_t>(i);
       b.patterns.resize(64);
       b.instruments = {{4, 64}};
     },
     31, 64, 64, {{1, false, 8, 64, 0, 8}}},
    {"HighestPatternOnlyInLastOrderEntry",
     [](ModuleBuilder& b) {
       b.orders[127] = 5;
       b.patterns.resize(6);
       b.instruments = {{6, 64}};
     },
     31, 1, 6, {{1, false, 12, 64, 0, 12}}},
    {"OrderEntriesOf128AndMoreNameNoPattern",
     [](ModuleBuilder& b) {
       b.songLength = 4;
       b.orders = {0, 2, 200, 1};
       std::fill(b.orders.begin() + 4, b.orders.end(), 0xFF);
       b.patterns.resize(3);
       b.instruments = {{6, 64}};
     },
     31, 4, 3, {{1, false, 12, 64, 0, 12}}},
};

class LoaderCases : public ModuleLoader, public ::testing::WithParamInterface<LoaderCase> {};

TEST_P(LoaderCases, LoadsAsTheFormatSays) {
  const LoaderCase& c = GetParam();
  ModuleBuilder b;
  c.build(b);
  for (size_t p = 0; p < b.patterns.size(); ++p) {
    PutCell(b.patterns[p].data(), 0, 1, {static_cast<uint16_t>(100 + p), 1, 0, 0});  // marks which pattern it is
  }
  uint32_t before = pc::MemAvail();
  ASSERT_EQ(Load(b), kLoadOk);
  EXPECT_EQ(song.instrumentCount, c.instruments);
  EXPECT_EQ(song.songLength, c.songLength);
  EXPECT_EQ(song.patternCount, c.patterns);
  EXPECT_EQ(moduleFile.state, pc::FileState::Closed);
  EXPECT_TRUE(std::equal(b.orders.begin(), b.orders.end(), song.orderList.begin() + 1));
  for (int p = 0; p < kMaxPatterns; ++p) {
    if (p >= c.patterns) {
      EXPECT_EQ(song.patternTable[p], nullptr) << "pattern " << p;
      continue;
    }
    ASSERT_NE(song.patternTable[p], nullptr) << "pattern " << p;
    EXPECT_EQ(std::memcmp(song.patternTable[p], b.patterns[p].data(), kPatternSize), 0) << "pattern " << p;
  }
  for (const SlotExpect& e : c.slots) {
    const SampleSlot& s = song.sampleTable[e.k];
    EXPECT_EQ(s.sampleData == nullptr, e.empty) << "slot " << e.k;
    EXPECT_EQ(s.volume, e.volume) << "slot " << e.k;
    if (e.empty) continue;
    EXPECT_EQ(s.sampleStart, 0) << "slot " << e.k;
    EXPECT_EQ(s.sampleEnd, e.end) << "slot " << e.k;
    EXPECT_EQ(s.loopStart, e.loopStart) << "slot " << e.k;
    EXPECT_EQ(s.loopEnd, e.loopEnd) << "slot " << e.k;
    ExpectSampleData(e.k, e.end);
  }
  // Every slot without data, also those above the instrument count, is silent.
  for (int k = 1; k <= kSlotCount; ++k) {
    if (!song.sampleTable[k].sampleData) {
      EXPECT_EQ(song.sampleTable[k].volume, 0) << "slot " << k;
    }
  }
  FreeModule();
  EXPECT_EQ(pc::MemAvail(), before);
}

INSTANTIATE_TEST_SUITE_P(Modules, LoaderCases, ::testing::ValuesIn(kLoaderCases),
                         [](const ::testing::TestParamInfo<LoaderCase>& info) {
                           std::string name = info.param.name;
                           name = name.substr(0, name.find(':'));
                           return name;
                         });

TEST(BreakClearing, ClearsEveryRowBehindTheFirstBreak) {
  struct Case {
    std::vector<std::pair<int, int>> breaks;  // row, channel
    int firstClearedRow;                      // 64: nothing cleared
  };
  const Case cases[] = {{{{10, 4}}, 11}, {{{5, 2}, {20, 1}}, 6}, {{{63, 3}}, 64}, {{{0, 1}}, 1}, {{}, 64}};
  for (const Case& c : cases) {
    modtest::PatternBlock p;
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7 + 1) & 0xF0;  // no effect anywhere
    for (auto [row, channel] : c.breaks) PutCell(p.data(), row, channel, {300, 2, kPatternBreak, 0x37});
    modtest::PatternBlock before = p;
    ClearBehindBreak(p.data());
    int keep = kRowSize * c.firstClearedRow;
    EXPECT_TRUE(std::equal(p.begin(), p.begin() + keep, before.begin())) << "first cleared row " << c.firstClearedRow;
    EXPECT_TRUE(std::all_of(p.begin() + keep, p.end(), [](uint8_t v) { return v == 0; }))
        << "first cleared row " << c.firstClearedRow;
  }
}

TEST_F(ModuleLoader, BreakInChannel4OfRow10ClearsRows11To63WhenLoaded) {
  ModuleBuilder b;
  for (int row = 0; row < 64; ++row) PutCell(b.patterns[0].data(), row, 1, {static_cast<uint16_t>(200 + row), 1, 0xC, 10});
  PutCell(b.patterns[0].data(), 10, 4, {0, 0, kPatternBreak, 0x42});
  ASSERT_EQ(Load(b), kLoadOk);
  const uint8_t* p = song.patternTable[0];
  EXPECT_EQ(std::memcmp(p, b.patterns[0].data(), kRowSize * 11), 0);
  EXPECT_EQ(p[kRowSize * 10 + 12 + 3], 0x42);
  EXPECT_TRUE(std::all_of(p + kRowSize * 11, p + kPatternSize, [](uint8_t v) { return v == 0; }));
}

TEST_F(ModuleLoader, SampleOf32768WordsOrMoreKeepsItsHeadAndTheNextSampleItsPlace) {
  ModuleBuilder b = WithInstruments({{40000, 64, 100, 39000}, {32767, 64}, {32640, 64, 0, 32640}, {7, 20}});
  ASSERT_EQ(Load(b), kLoadOk);
  const SampleTable& t = song.sampleTable;
  EXPECT_EQ(t[1].sampleEnd, kMaxSampleBytes);
  EXPECT_EQ(t[1].loopStart, 200);
  EXPECT_EQ(t[1].loopEnd, kMaxSampleBytes);
  EXPECT_EQ(t[2].sampleEnd, kMaxSampleBytes);
  EXPECT_EQ(t[3].sampleEnd, 65280);  // the longest sample kept whole
  EXPECT_EQ(t[3].loopStart, 1);
  EXPECT_EQ(t[3].loopEnd, 65280);
  ExpectSampleData(1, kMaxSampleBytes);
  ExpectSampleData(2, kMaxSampleBytes);
  ExpectSampleData(4, 14);  // found behind the whole 80000 + 65534 + 65280 bytes
}

TEST_F(ModuleLoader, ShortFileLoadsWithTheMissingPartsZero) {
  ModuleBuilder b = WithInstruments({{10, 64}, {100, 64}});
  b.orders[0] = 1;
  b.patterns.resize(2);
  std::fill(b.patterns[1].begin(), b.patterns[1].end(), 0x11);
  std::vector<uint8_t> bytes = b.Bytes();
  bytes.resize(1084 + 2048 + 20 + 50);  // cuts into the second sample
  WriteFile("SHORT.MOD", bytes);
  ASSERT_EQ(LoadModule("SHORT.MOD"), kLoadOk);
  ExpectSampleData(1, 20);
  ExpectSampleData(2, 50);
  EXPECT_TRUE(std::all_of(song.sampleTable[2].sampleData + 50, song.sampleTable[2].sampleData + 200,
                          [](int8_t v) { return v == 0; }));

  // Cut inside the patterns: the rest of pattern 1 and every sample are zero.
  bytes.resize(1084 + 1024 + 100);
  WriteFile("SHORT.MOD", bytes);
  FreeModule();
  ASSERT_EQ(LoadModule("SHORT.MOD"), kLoadOk);
  const uint8_t* p1 = song.patternTable[1];
  EXPECT_TRUE(std::all_of(p1, p1 + 100, [](uint8_t v) { return v == 0x11; }));
  EXPECT_TRUE(std::all_of(p1 + 100, p1 + kPatternSize, [](uint8_t v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(song.sampleTable[1].sampleData, song.sampleTable[1].sampleData + 20, [](int8_t v) { return v == 0; }));

  // Shorter than the signature's offset: read as 15 instruments, nothing else there.
  bytes.resize(700);
  WriteFile("SHORT.MOD", bytes);
  FreeModule();
  ASSERT_EQ(LoadModule("SHORT.MOD"), kLoadOk);
  EXPECT_EQ(song.instrumentCount, 15);
  EXPECT_EQ(song.patternCount, 1);
}

TEST_F(ModuleLoader, ModuleInsideALargerFileIsFoundAtModuleBase) {
  ModuleBuilder b = WithInstruments({{30, 64, 5, 10}});
  b.songLength = 2;
  std::vector<uint8_t> bytes(777, 0xEE);
  std::vector<uint8_t> module = b.Bytes();
  bytes.insert(bytes.end(), module.begin(), module.end());
  WriteFile("BIG.DAT", bytes);
  moduleBase = 777;
  ASSERT_EQ(LoadModule("BIG.DAT"), kLoadOk);
  EXPECT_EQ(song.songLength, 2);
  EXPECT_EQ(song.sampleTable[1].loopStart, 10);
  ExpectSampleData(1, 60);
}

TEST_F(ModuleLoader, ReadOnlyFileLoads) {
  WriteFile("RO.MOD", WithInstruments({{5, 64}}).Bytes());
  EXPECT_EQ(LoadModule("RO.MOD"), kLoadOk);
}

TEST_F(ModuleLoader, MissingFileGivesOneAndKeepsNothing) {
  uint32_t before = pc::MemAvail();
  EXPECT_EQ(LoadModule("NOSUCH.MOD"), kLoadCannotOpen);
  EXPECT_EQ(pc::MemAvail(), before);
  EXPECT_EQ(song.moduleHeader, nullptr);
  EXPECT_TRUE(pc::IoChecking()) << "I/O checking is back on";
}

// Memory that runs out at each of the loader's memory tests: result 2,
// everything taken so far is back, the file is closed.
TEST_F(ModuleLoader, TooLittleMemoryGivesTwoAndKeepsNothing) {
  struct Case {
    const char* name;
    uint32_t freeMemory;
    std::function<void(ModuleBuilder&)> build;
    std::function<void(std::vector<uint8_t>&)> cut;
  };
  const Case cases[] = {
      {"no room for the header buffer", 3000, [](ModuleBuilder&) {}, nullptr},
      {"file plus 10240 bytes", 25000, [](ModuleBuilder& b) { b.instruments = {{8000, 64}}; }, nullptr},
      // A sample that claims more than the file and the heap hold, behind
      // two that fit: those two are taken first and released again.
      {"a sample", 40000, [](ModuleBuilder& b) { b.instruments = {{100, 64}, {200, 64}, {30000, 64}}; },
       [](std::vector<uint8_t>& bytes) { bytes.resize(1084 + 1024 + 200 + 400 + 1000); }},
      // Order entries that name more patterns than the file holds.
      {"the patterns", 40000,
       [](ModuleBuilder& b) {
         b.instruments = {{100, 64}};
         b.orders[1] = 100;
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeMachine(c.freeMemory);
    ModuleBuilder b;
    c.build(b);
    std::vector<uint8_t> bytes = b.Bytes();
    if (c.cut) c.cut(bytes);
    WriteFile("SONG.MOD", bytes);
    uint32_t before = pc::MemAvail();
    EXPECT_EQ(LoadModule("SONG.MOD"), kLoadNoMemory);
    EXPECT_EQ(pc::MemAvail(), before);
    EXPECT_EQ(song.moduleHeader, nullptr);
    EXPECT_EQ(song.sampleTable[1].sampleData, nullptr);
    EXPECT_EQ(song.patternTable[0], nullptr);
    EXPECT_EQ(moduleFile.state, pc::FileState::Closed);
    // With room enough the same file loads.
    MakeMachine(600000);
    WriteFile("SONG.MOD", bytes);
    EXPECT_EQ(LoadModule("SONG.MOD"), kLoadOk);
  }
}

// The samples end where the file ends: the pattern count put the sample
// data where it really begins, and the last sample holds the file's bytes.
void ExpectFourChannelLayout(const std::vector<uint8_t>& file) {
  uint32_t sampleBytes = 0;
  const SampleSlot* last = nullptr;
  uint32_t lastSize = 0;
  for (int k = 1; k <= song.instrumentCount; ++k) {
    const uint8_t* r = file.data() + 20 + 30 * (k - 1);
    uint32_t words = (r[22] << 8) | r[23];
    if (words <= 2) continue;
    sampleBytes += 2 * words;
    last = &song.sampleTable[k];
    lastSize = 2 * words;
  }
  uint32_t samplesAt = kPatternsAt31 + kPatternSize * song.patternCount;
  EXPECT_LE(samplesAt + sampleBytes, file.size());
  EXPECT_GE(samplesAt + sampleBytes + 4, file.size());
  ASSERT_NE(last, nullptr);
  uint32_t lastAt = samplesAt + sampleBytes - lastSize;
  EXPECT_EQ(std::memcmp(last->sampleData, file.data() + lastAt, last->sampleEnd), 0);
}

// Real modules made by others, from Debian's game-data packages
// (tecnoballz-data, circuslinux-data), when they are installed.
TEST_F(ModuleLoader, RealModulesFromDebianPackagesLoad) {
  const char* dirs[] = {"/usr/share/games/tecnoballz/musics", "/usr/share/games/circuslinux/data/music"};
  int loaded = 0;
  int fourChannel = 0;
  for (const char* d : dirs) {
    if (!std::filesystem::is_directory(d)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(d)) {
      if (entry.path().extension() != ".mod") continue;
      SCOPED_TRACE(entry.path().string());
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (file.size() + kLoadHeadroom + 4096 > 600000) continue;  // larger than the virtual PC's memory
      WriteFile("REAL.MOD", file);  // under a DOS name, in the test's own drive
      uint32_t before = pc::MemAvail();
      ASSERT_EQ(LoadModule("REAL.MOD"), kLoadOk);
      ++loaded;
      // Some files of these packages are other formats under the same
      // extension: they load as whatever their bytes say, and are played
      // below like the rest, but only four-channel modules have the layout
      // checked.
      std::string signature = file.size() >= kPatternsAt31 ? std::string(file.begin() + kSignatureAt, file.begin() + kSignatureAt + 4) : "";
      if (signature == "M.K." || signature == "FLT4") {
        ++fourChannel;
        ExpectFourChannelLayout(file);
      }
      modtest::ResetPlayerRecords();
      modtest::StartSong();
      for (int tick = 0; tick < 3000 && !HasFailure(); ++tick) {
        SequencerTick();
        if (player.orderPos > song.songLength) player.orderPos = 0;  // the host's loop
        modtest::ExpectPlayableState("playing");
      }
      FreeModule();
      EXPECT_EQ(pc::MemAvail(), before);
    }
  }
  if (loaded == 0) GTEST_SKIP() << "no packaged modules installed (tecnoballz-data, circuslinux-data)";
  EXPECT_GT(fourChannel, 0);
}

}  // namespace

// The size a module's header describes is the whole file for every layout
// the builder writes (each as the loader reads it), one byte more when the
// file is cut by one, and the show's own module is exactly its file.
TEST(DescribedModuleSize, IsTheWholeFileOfEveryLayout) {
  struct Case {
    const char* name;
    std::function<void(ModuleBuilder&)> change;
  } cases[] = {
      {"31 instruments, one pattern", [](ModuleBuilder& b) { b.instruments = {{10, 64}, {3, 64}}; }},
      {"15 instruments", [](ModuleBuilder& b) {
         b.has31 = false;
         b.instruments = {{10, 64}, {0, 64}, {8, 64}};
       }},
      {"FL signature", [](ModuleBuilder& b) {
         b.signature = "FLT4";
         b.instruments = {{6, 64}};
       }},
      {"samples of 1 and 2 words have no data", [](ModuleBuilder& b) { b.instruments = {{1, 64}, {2, 64}, {9, 64}}; }},
      {"highest pattern only in the last order entry", [](ModuleBuilder& b) {
         b.orders[127] = 3;
         b.patterns.resize(4);
       }},
      {"order entries of 128 and more name no pattern", [](ModuleBuilder& b) {
         b.orders[0] = 1;
         b.orders[5] = 200;
         b.patterns.resize(2);
       }},
      {"a sample of 32768 words or more counts whole", [](ModuleBuilder& b) { b.instruments = {{40000, 64}, {7, 64}}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder b;
    c.change(b);
    std::vector<uint8_t> file = b.Bytes();
    std::string bytes(file.begin(), file.end());
    EXPECT_EQ(DescribedModuleSize(bytes), bytes.size());
    bytes.pop_back();
    EXPECT_EQ(DescribedModuleSize(bytes), bytes.size() + 1);
  }
  std::ifstream in(std::string(NERITH_BINARY_DIR) + "/payload/murkeld.mod", std::ios::binary);
  std::string show((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(show.size(), 46332u);
  EXPECT_EQ(DescribedModuleSize(show), show.size());
  // Text read as a module: 15 instruments whose lengths are letters.
  EXPECT_GT(DescribedModuleSize(std::string(3000, 'a')), 100000u);
}
