// modplay's playing, run in-process on a headless machine: a song ends
// when it comes round (a jump back, a jump behind its end, the end of the
// order list) after as many passes as asked, a time or a count of
// interrupts; and the keys move the sequencer, pause the music and change
// the master volume.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "apps/modplay/module_file.h"
#include "apps/modplay/options.h"
#include "apps/modplay/outputs.h"
#include "apps/modplay/playback.h"
#include "modplayer/player.h"
#include "modplayer/song_length.h"
#include "file_bytes.h"
#include "module_test_support.h"
#include "platform/devices/audio_sink.h"
#include "platform/host/sdl_audio.h"
#include "platform/host/test_run.h"

namespace {

using modtest::Cell;
using modtest::PutCell;

// At 12000 Hz a tick is 240 interrupts and a row of speed 6 takes 1440;
// the first row is decoded at interrupt 1201 (1 + 5 ticks).
constexpr uint64_t kFirstRow = 1201;
constexpr uint64_t kRow = 1440;
constexpr uint16_t kDivisor = 99;  // 1193180 div 12000
constexpr uint16_t kNote = 428;

// `length` positions playing patterns 0, 1, ...; each pattern starts a
// looping tone so that the song is never silent. `jump` puts a position
// jump with that parameter into row 0 of the last pattern.
std::vector<uint8_t> Song(int length, int jump = -1) {
  modtest::ModuleBuilder b;
  b.instruments = {modtest::Instrument{64, 64, 2, 60}};
  b.songLength = static_cast<uint8_t>(length);
  b.patterns.resize(length);
  for (int p = 0; p < length; ++p) {
    b.orders[p] = static_cast<uint8_t>(p);
    PutCell(b.patterns[p].data(), 0, 1, Cell{kNote, 1, 0, 0});
  }
  if (jump >= 0) PutCell(b.patterns[length - 1].data(), 0, 2, Cell{0, 0, 0xB, static_cast<uint8_t>(jump)});
  return b.Bytes();
}

class ModplayProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    modplay::options = modplay::Options{};
    // These cases are the show's rules as modplay plays them.
    modplay::options.rules = modplayer::SequencerRules::Show;
    modplay::options.device = modplay::Device::Dac;
    modplay::options.firstPort = modplay::kDacPort;
    modplay::playback = modplay::Playback{};
    modplay::playback.headless = true;
  }

  // The player's rule set is a global the runs set from the options: the
  // next test in the same process starts from the player's own default.
  void TearDown() override {
    for (const std::string& path : written) std::remove(path.c_str());
    modplayer::sequencerRules = modplayer::SequencerRules::Show;
  }

  // A module file of the test's own, by its bytes.
  std::string WriteModule(const std::vector<uint8_t>& bytes) {
    std::string path = ::testing::TempDir() + "modplay_program_" + std::to_string(getpid()) + "_" +
                       std::to_string(written.size()) + ".mod";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    written.push_back(path);
    return path;
  }

  // A live run of the files in the options through SDL's disk audio
  // driver, the card taking a buffer every `delay` ms where given: what the
  // card played (interleaved when stereo) and the run, with the machine's
  // own PCM. `opened` is false when the driver is missing.
  struct DiskPlay {
    bool opened = false;
    pc::InProcessRun run;
    std::vector<int16_t> played;
  };
  DiskPlay PlayToDisk(const char* delay = "", bool stereoDacs = false) {
    std::string disk = ::testing::TempDir() + "modplay_disk_" + std::to_string(getpid()) + ".raw";
    written.push_back(disk);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", disk.c_str(), 1);
    if (*delay) setenv("SDL_DISKAUDIODELAY", delay, 1);
    modplay::playback.headless = false;
    modplay::playback.drive = modplay::MakePlayDrive();
    DiskPlay play;
    pc::InProcessSetup setup;
    setup.arguments = {"--pc-realtime=on", modplay::kStagedName};
    setup.configure = [drive = modplay::playback.drive](pc::MachineConfig& config) { config.driveVolume = drive; };
    setup.keepAudio = true;
    setup.liveSound = true;
    setup.soundOpened = &play.opened;
    if (stereoDacs) setup.liveStereoDacs = modplay::LiveStereoDacs();
    play.run = pc::RunInProcess(modplay::PlayEntry, setup);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
    std::string bytes = ReadAll(disk);
    play.played.resize(bytes.size() / 2);
    std::memcpy(play.played.data(), bytes.data(), play.played.size() * 2);
    return play;
  }

  // Plays the songs one after another on one machine, as modplay does.
  pc::InProcessRun PlayList(const std::vector<std::vector<uint8_t>>& songs, std::vector<std::string> arguments = {},
                            std::function<void(pc::Machine&)> prepare = {}) {
    modplay::options.files.clear();
    for (const std::vector<uint8_t>& bytes : songs) modplay::options.files.push_back(WriteModule(bytes));
    modplay::playback.drive = modplay::MakePlayDrive();
    pc::InProcessSetup setup;
    arguments.push_back(modplay::kStagedName);
    setup.arguments = arguments;
    setup.configure = [drive = modplay::playback.drive](pc::MachineConfig& config) { config.driveVolume = drive; };
    setup.prepare = std::move(prepare);
    return pc::RunInProcess(modplay::PlayEntry, setup);
  }

  pc::InProcessRun Play(const std::vector<uint8_t>& bytes, std::vector<std::string> arguments = {},
                        std::function<void(pc::Machine&)> prepare = {}) {
    return PlayList({bytes}, std::move(arguments), std::move(prepare));
  }

  std::vector<std::string> written;
};

TEST_F(ModplayProgramTest, ASongEndsWhenItComesRoundAfterItsLastRowHasSounded) {
  struct Case {
    const char* what;
    int length;
    int jump;
    uint32_t loops;
    uint64_t rowsPerPass;  // rows heard in one pass
    uint64_t rowsBetween;  // rows behind the end before the next pass (the show's loop plays one pattern there)
  };
  const Case cases[] = {
      // Position 2, row 0: B00 goes back to position 1.
      {"jump back", 2, 0, 1, 65, 0},
      {"jump back, three passes", 2, 0, 3, 65, 0},
      // B05: position 6, behind the song's end.
      {"jump behind the end", 2, 5, 1, 65, 0},
      // Positions 1 and 2, then the end of the list.
      {"end of the list", 2, -1, 1, 128, 0},
      // The show's loop: the position behind the end plays before the start.
      {"end of the list, twice", 2, -1, 2, 128, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    modplay::options.loops = c.loops;
    pc::InProcessRun run = Play(Song(c.length, c.jump));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(modplay::playback.end, modplay::SongEnd::Played);
    EXPECT_EQ(modplay::playback.passes, c.loops);
    uint64_t rows = c.rowsPerPass * c.loops + c.rowsBetween * (c.loops - 1);
    EXPECT_EQ(modplay::playback.interrupts, kFirstRow + kRow * rows);
  }
}

TEST_F(ModplayProgramTest, TimeAndInterruptCountsEndTheSongAtThatInterrupt) {
  modplay::options.seconds = 1.0;
  Play(Song(2));
  EXPECT_EQ(modplay::playback.interrupts,
            static_cast<uint64_t>(std::ceil(1.0 * pc::kPitInputHz / kDivisor)));

  SetUp();
  modplay::options.interrupts = 5000;
  Play(Song(2, 0));
  EXPECT_EQ(modplay::playback.interrupts, 5000u);
  EXPECT_EQ(modplay::playback.end, modplay::SongEnd::Played);

  // A count runs on through the song's coming round (the song repeats as
  // the show repeats it), unless --loops is given.
  SetUp();
  modplay::options.interrupts = kFirstRow + kRow * 200;
  Play(Song(2, 0));
  EXPECT_EQ(modplay::playback.interrupts, kFirstRow + kRow * 200);
  EXPECT_EQ(modplay::playback.passes, 3u);
}

TEST_F(ModplayProgramTest, KeysSeekPauseAndChangeTheVolume) {
  struct Seen {
    uint16_t orderPos;
    int16_t rowPos;
    uint16_t volume;
    uint64_t interrupts;
  };
  std::vector<Seen> seen;
  // Half a second after each key, what the player holds.
  auto look = [&seen](pc::Machine& machine) {
    for (int i = 1; i <= 9; ++i)
      machine.ScheduleAt(pc::TicksFromMilliseconds(1000 * i + 500), [&seen] {
        seen.push_back({modplayer::player.orderPos, modplayer::player.rowPos, modplayer::player.masterVolume,
                        modplay::playback.interrupts});
      });
  };
  modplay::options.loops = 0;
  pc::InProcessRun run =
      Play(Song(4), {"--pc-keys=+1s,Right,+1s,Right,+1s,Left,+1s,Space,+1s,Space,+1s,-,+1s,-,+1s,+,+1s,Left,+1s,q"},
           look);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  ASSERT_EQ(seen.size(), 9u);
  EXPECT_EQ(modplay::playback.end, modplay::SongEnd::Stopped);
  // A pattern lasts 7.7 s: only the keys move the position.
  EXPECT_EQ(seen[0].orderPos, 2);
  EXPECT_EQ(seen[1].orderPos, 3);
  EXPECT_EQ(seen[2].orderPos, 2);
  // Half a second (four rows) into a pattern entered by a key: it was
  // entered at its first row.
  EXPECT_GE(seen[2].rowPos, 1 + 16 * 3);
  EXPECT_LE(seen[2].rowPos, 1 + 16 * 5);
  // Paused from 4 s to 5 s: half a second of interrupts on each side of
  // the look at 4.5 s, a whole second between 5.5 s and 6.5 s (give or
  // take the 20 ms in which the keys are read).
  constexpr uint64_t kPerSecond = pc::kPitInputHz / kDivisor;
  EXPECT_NEAR(static_cast<double>(seen[3].interrupts - seen[2].interrupts), kPerSecond / 2.0, 300);
  EXPECT_NEAR(static_cast<double>(seen[4].interrupts - seen[3].interrupts), kPerSecond / 2.0, 300);
  EXPECT_NEAR(static_cast<double>(seen[5].interrupts - seen[4].interrupts), kPerSecond, 300);
  EXPECT_EQ(seen[0].volume, 256);
  EXPECT_EQ(seen[5].volume, 224);
  EXPECT_EQ(seen[6].volume, 192);
  EXPECT_EQ(seen[7].volume, 224);
  // Left at the first position stays there.
  SetUp();
  seen.clear();
  modplay::options.loops = 0;
  Play(Song(4), {"--pc-keys=+1s,Left,+1s,q"}, look);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].orderPos, 1);
  EXPECT_LE(seen[0].rowPos, 1 + 16 * 5);
}

TEST_F(ModplayProgramTest, ASeekIsNoComingRoundAndNGoesOn) {
  // Back to position 1 by a key in a run that ends when the song comes
  // round: the song starts again there, and plays to its end, the clock
  // following.
  modplay::options.loops = 1;
  pc::InProcessRun back = Play(Song(2), {"--pc-keys=+9s,Left"});
  EXPECT_EQ(modplay::playback.end, modplay::SongEnd::Played);
  EXPECT_EQ(modplay::playback.interrupts, kFirstRow + kRow * 128);
  EXPECT_GT(back.endedAt, pc::TicksFromMilliseconds(9000) + (kFirstRow + kRow * 128) * kDivisor);

  SetUp();
  pc::InProcessRun run = Play(Song(2), {"--pc-keys=+1s,n"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(modplay::playback.end, modplay::SongEnd::Next);
}

// l loops the song that plays: it comes round and goes on, and l again
// ends it when it next comes round. 1 to 4 mute a channel for the whole
// run, the next song too, and the same key lets it be heard again.
TEST_F(ModplayProgramTest, KeysLoopTheSongAndMuteChannels) {
  constexpr uint64_t kPass = kFirstRow + kRow * 64;  // one pattern, 7.7 s
  pc::InProcessRun looped = Play(Song(1), {"--pc-keys=+1s,l,+9s,l"});
  ASSERT_EQ(looped.exitCode, 0) << looped.errors;
  EXPECT_EQ(modplay::playback.end, modplay::SongEnd::Played);
  EXPECT_EQ(modplay::playback.passes, 2u);
  EXPECT_GT(modplay::playback.interrupts, 2 * kPass - kFirstRow);

  SetUp();
  std::vector<uint8_t> masks;
  auto look = [&masks](pc::Machine& machine) {
    for (int s : {2, 4, 9})
      machine.ScheduleAt(pc::TicksFromMilliseconds(1000 * s), [&masks] {
        masks.push_back(static_cast<uint8_t>((modplayer::channels[0].channelMask & 1) |
                                             (modplayer::channels[2].channelMask & 2)));
      });
  };
  // Song(1) lasts 7.7 s: the look at 9 s is in the second song.
  pc::InProcessRun muted = PlayList({Song(1), Song(1)}, {"--pc-keys=+1s,3,+2s,1,3,+8s,q"}, look);
  ASSERT_EQ(muted.exitCode, 0) << muted.errors;
  ASSERT_EQ(masks.size(), 3u);
  EXPECT_EQ(masks[0], 1) << "channel 3 muted, channel 1 heard";
  EXPECT_EQ(masks[1], 2) << "channel 1 muted, channel 3 heard again";
  EXPECT_EQ(masks[2], 2) << "the next song keeps the mutes";
  EXPECT_EQ(modplay::playback.end, modplay::SongEnd::Stopped);
}

TEST_F(ModplayProgramTest, CtrlBreakEndsTheRunAsInterrupted) {
  pc::InProcessRun run = Play(Song(2), {"--pc-keys=+1s,Ctrl-Break"});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(modplay::playback.end, modplay::SongEnd::Interrupted);
}

// What modplay makes of a host file before the player sees it: what
// cannot be a module is refused (2), what cannot be read is 1, and a
// signature that the player reads otherwise than meant is played with a
// warning.
TEST(ModplayModuleFile, WhatIsNoModuleIsRefusedBeforeThePlayer) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int code;
    bool warned;
  };
  auto text = [](size_t n) {
    std::string line = "root:x:0:0:root:/root:/bin/bash\n", all;
    while (all.size() < n) all += line;
    return std::vector<uint8_t>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
  };
  auto withSignature = [](const char* signature, uint8_t length) {
    modtest::ModuleBuilder b;
    b.signature = signature;
    b.songLength = length;
    return b.Bytes();
  };
  modtest::ModuleBuilder fifteen;
  fifteen.has31 = false;
  fifteen.instruments = {modtest::Instrument{8, 64, 0, 1}};
  std::vector<uint8_t> shortHeader = withSignature("M.K.", 1);
  shortHeader.resize(1000);
  const Case cases[] = {
      {"empty", {}, 2, false},
      {"25 bytes of text", text(25), 2, false},
      {"3000 bytes of text", text(3000), 2, false},
      {"a 31-instrument module", withSignature("M.K.", 1), 0, false},
      {"FLT4", withSignature("FLT4", 3), 0, false},
      // The first position alone, as ProTracker plays it.
      {"a song length of 0", withSignature("M.K.", 0), 0, false},
      {"cut inside its header", shortHeader, 2, false},
      {"a 15-instrument module", fifteen.Bytes(), 0, false},
      {"M!K!", withSignature("M!K!", 1), 0, true},
      {"4CHN", withSignature("4CHN", 1), 0, true},
      {"16CH", withSignature("16CH", 1), 0, true},
  };
  std::string path = ::testing::TempDir() + "modplay_file_" + std::to_string(getpid()) + ".mod";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    }
    modplay::ModuleFile module;
    ::testing::internal::CaptureStderr();
    int code = modplay::ReadModuleFile(path, module);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.code) << said;
    EXPECT_EQ(said.find("warning: the signature") != std::string::npos, c.warned) << said;
    if (c.code == 2) {
      EXPECT_NE(said.find("not a module"), std::string::npos) << said;
    } else {
      EXPECT_EQ(module.bytes.size(), c.bytes.size());
    }
  }
  std::remove(path.c_str());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  modplay::ModuleFile module;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(modplay::ReadModuleFile(path, module), 1) << "a FIFO is not waited on";
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("not a regular file"), std::string::npos);
  std::remove(path.c_str());
}

}  // namespace

namespace {

uint64_t measuredInterrupts = 0;

// Loads the module as the player would and measures its first pass.
void MeasureEntry() {
  modplayer::PlayerDefaults();
  modplayer::sequencerRules = modplay::options.rules;
  ASSERT_EQ(modplayer::LoadModule(modplay::kStagedName), modplayer::kLoadOk);
  measuredInterrupts = modplayer::MeasureSongDuration(modplay::options.rules, modplay::options.rate).interrupts;
  modplayer::FreeModule();
}

// The duration that --info and the status show is the song's pass as it
// plays, to the interrupt, under either rule set.
TEST_F(ModplayProgramTest, TheMeasuredDurationIsThePlayedPass) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool fromTheStart;  // the song comes round to position 0, not into its middle
  };
  // Tempo 150 and speed 3 on row 0 of pattern 0 (channel 3, 4).
  modtest::ModuleBuilder b;
  b.instruments = {modtest::Instrument{64, 64, 2, 60}};
  b.songLength = 3;
  b.patterns.resize(2);
  b.orders = {0, 1, 0};
  PutCell(b.patterns[0].data(), 0, 1, Cell{kNote, 1, 0, 0});
  PutCell(b.patterns[0].data(), 0, 3, Cell{0, 0, 0xF, 150});
  PutCell(b.patterns[0].data(), 0, 4, Cell{0, 0, 0xF, 3});
  PutCell(b.patterns[1].data(), 10, 2, Cell{0, 0, 0xD, 0x32});
  const Case cases[] = {
      {"the end of the list", Song(2), true},
      {"a jump back", Song(3, 1), false},
      {"a jump behind the end", Song(2, 7), true},
      {"tempo, speed and a break", b.Bytes(), false},
  };
  for (modplayer::SequencerRules rules : {modplayer::SequencerRules::Show, modplayer::SequencerRules::Tracker}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (rules == modplayer::SequencerRules::Show ? ", show" : ", trackers"));
      SetUp();
      modplay::options.rules = rules;
      modplay::options.loops = 1;
      pc::InProcessRun run = Play(c.bytes);
      ASSERT_EQ(run.exitCode, 0) << run.errors;
      uint64_t played = modplay::playback.interrupts;
      // The status shows the same length.
      EXPECT_EQ(modplay::playback.lengthInterrupts, played);

      modplay::ModuleFile module;
      module.bytes.assign(c.bytes.begin(), c.bytes.end());
      auto drive = modplay::ModuleDrive(module);
      pc::InProcessSetup setup;
      setup.arguments = {modplay::kStagedName};
      setup.configure = [drive](pc::MachineConfig& config) { config.driveVolume = drive; };
      measuredInterrupts = 0;
      pc::InProcessRun measure = pc::RunInProcess(MeasureEntry, setup);
      ASSERT_EQ(measure.exitCode, 0) << measure.errors;
      EXPECT_EQ(measuredInterrupts, played);

      // Under the trackers' rules the song goes on at its start by itself:
      // three passes are three times the first, but for the first
      // interrupt and a carried fraction of one at each seam.
      if (rules != modplayer::SequencerRules::Tracker || !c.fromTheStart) continue;
      SetUp();
      modplay::options.rules = rules;
      modplay::options.loops = 3;
      run = Play(c.bytes);
      ASSERT_EQ(run.exitCode, 0) << run.errors;
      EXPECT_EQ(modplay::playback.passes, 3u);
      EXPECT_NEAR(static_cast<double>(modplay::playback.interrupts), 3.0 * (played - 1) + 1, 3.0);
    }
  }
  modplayer::sequencerRules = modplayer::SequencerRules::Show;
}

}  // namespace

namespace {

#ifdef NERITH_HAVE_SDL2
// A short song of its own: a tone of `note` from the first row, speed 1,
// and a break after 16 rows (a quarter of a second at 12 kHz).
std::vector<uint8_t> ShortSong(uint16_t note) {
  modtest::ModuleBuilder b;
  b.instruments = {modtest::Instrument{64, 64, 2, 60}};
  b.songLength = 1;
  PutCell(b.patterns[0].data(), 0, 1, Cell{note, 1, 0xF, 1});
  PutCell(b.patterns[0].data(), 15, 2, Cell{0, 0, 0xD, 0});
  return b.Bytes();
}

// Live, through SDL's disk audio driver, which plays at the pace of a card
// and writes what it plays to a file: the sound of the whole run reaches
// it, from its first sample and with the second song right behind the
// first, exactly as the machine made it.
constexpr int kLiveAttempts = 3;

// A headless run without keys leaves out the order positions' pass and the
// length's: the recording stays the same to the byte.
TEST_F(ModplayProgramTest, AHeadlessRunWithoutKeysSoundsAsOneWithThePasses) {
  for (modplayer::SequencerRules rules : {modplayer::SequencerRules::Show, modplayer::SequencerRules::Tracker}) {
    SCOPED_TRACE(rules == modplayer::SequencerRules::Show ? "show" : "trackers");
    std::string recorded[2];
    uint64_t interrupts[2] = {};
    for (int passes = 0; passes < 2; ++passes) {
      SetUp();
      modplay::options.rules = rules;
      modplay::options.loops = 1;
      modplay::options.rawPath = ::testing::TempDir() + "modplay_passes_" + std::to_string(getpid()) + "_" +
                                 std::to_string(written.size()) + ".raw";
      written.push_back(modplay::options.rawPath);
      modplay::playback.keysCanCome = modplay::playback.measuresLength = passes == 1;
      pc::InProcessRun run = Play(Song(3, 1));
      ASSERT_TRUE(modplay::CloseOutputs(true));
      ASSERT_EQ(run.exitCode, 0) << run.errors;
      EXPECT_EQ(modplay::playback.lengthInterrupts.has_value(), passes == 1);
      recorded[passes] = ReadAll(modplay::options.rawPath);
      interrupts[passes] = modplay::playback.interrupts;
    }
    EXPECT_GT(recorded[0].size(), 1000u);
    EXPECT_EQ(recorded[0], recorded[1]);
    EXPECT_EQ(interrupts[0], interrupts[1]);
  }
}

TEST_F(ModplayProgramTest, LiveSoundLosesNothingAtTheStartAndLeavesNoGapBetweenSongs) {
  // The driver waits a whole number of milliseconds per buffer of 512
  // samples: by default 10, a card 7% fast, which the machine must keep
  // up with; 11 is a card 3% slow, which it must wait for.
  for (const char* delay : {"", "11"}) {
    SCOPED_TRACE(*delay ? "a slow card" : "a fast card");
    // A run starved of the processor by a loaded machine underruns the
    // card as it would a real one; such a run is tried again. A fault of
    // the player's differs every time.
    ptrdiff_t offset = 0;
    size_t compared = 0, differ = 0, firstDiffer = 0;
    for (int attempt = 0; attempt < kLiveAttempts; ++attempt) {
      SetUp();
      modplay::options.files.clear();
      for (uint16_t note : {kNote, uint16_t{214}}) modplay::options.files.push_back(WriteModule(ShortSong(note)));
      DiskPlay live = PlayToDisk(delay);
      if (!live.opened) GTEST_SKIP() << "SDL has no disk audio driver here";
      ASSERT_EQ(live.run.exitCode, 0) << live.run.errors;
      EXPECT_EQ(modplay::playback.result, 0);

      const std::vector<int16_t>& played = live.played;
      const std::vector<int16_t>& made = live.run.audio;
      auto firstSound = [](const std::vector<int16_t>& pcm) {
        return std::find_if(pcm.begin(), pcm.end(), [](int16_t s) { return s != 0; }) - pcm.begin();
      };
      offset = firstSound(played) - firstSound(made);
      ASSERT_GE(offset, 0) << "the card played sound the machine did not make";
      // Two songs of a quarter of a second each.
      ASSERT_GT(made.size(), size_t{pc::AudioSink::kSampleRateHz / 2});
      // The end may lose the card's last buffer as it closes; nothing else.
      compared = made.size() - 2 * pc::SdlAudio::kDeviceBufferSamples;
      ASSERT_GE(played.size(), offset + compared) << "the card played less than the machine made";
      differ = 0;
      firstDiffer = compared;
      for (size_t i = 0; i < compared; ++i) {
        if (played[offset + i] != made[i] && firstDiffer == compared) firstDiffer = i;
        differ += played[offset + i] != made[i];
      }
      if (differ == 0) break;
    }
    EXPECT_EQ(differ, 0u) << "of " << compared << " samples, played from sample " << offset << ", the first at "
                          << firstDiffer;
  }
}

// A live run of ShortSong through the disk audio driver with the ports and
// separation given: what the card played (interleaved when stereo) and the
// machine's mono sum. Empty when the driver is missing.
struct LivePlay {
  std::vector<int16_t> played;
  std::vector<int16_t> made;
};

class ModplayLiveStereoTest : public ModplayProgramTest {
 protected:
  LivePlay PlayLive(uint16_t first, uint16_t second, uint8_t separation) {
    SetUp();
    modplay::options.rules = modplayer::SequencerRules::Tracker;
    modplay::options.device = modplay::Device::Ports;
    modplay::options.firstPort = first;
    modplay::options.secondPort = second;
    modplay::options.separation = separation;
    modplay::options.files = {WriteModule(ShortSong(kNote))};
    DiskPlay live = PlayToDisk("", true);
    if (!live.opened) return {};
    EXPECT_EQ(live.run.exitCode, 0) << live.run.errors;
    LivePlay play;
    play.played = std::move(live.played);
    play.made = std::move(live.run.audio);
    return play;
  }
};

// Two DAC ports: the card opens with two channels, channel 1 (the tone)
// on the left. Fully apart the right side is silent; with no separation
// both sides carry the same sound, but for the moment between the writes
// of the two ports in each interrupt; half apart the right has a share.
TEST_F(ModplayLiveStereoTest, TwoDacPortsPlayLeftAndRightApart) {
  struct Case {
    uint8_t separation;
    double minDifference, maxDifference;  // energy of left - right, by the left's
  };
  for (const Case& c : {Case{100, 1, 1}, Case{0, 0, 1e-3}, Case{50, 0.1, 0.9}}) {
    SCOPED_TRACE(testing::Message() << "separation " << int{c.separation});
    LivePlay play = PlayLive(0x378, 0x278, c.separation);
    if (play.played.empty()) GTEST_SKIP() << "SDL has no disk audio driver here";
    ASSERT_EQ(play.played.size() % 2, 0u);
    size_t frames = play.played.size() / 2;
    // A frame per sample the machine made (less the card's last buffer).
    ASSERT_GE(frames, play.made.size() - 2 * pc::SdlAudio::kDeviceBufferSamples);
    size_t leftSound = 0, rightSound = 0;
    double leftEnergy = 0, differenceEnergy = 0;
    for (size_t i = 0; i < frames; ++i) {
      int16_t l = play.played[2 * i], r = play.played[2 * i + 1];
      leftSound += l != 0;
      rightSound += r != 0;
      leftEnergy += double(l) * l;
      differenceEnergy += double(l - r) * (l - r);
    }
    EXPECT_GT(leftSound, frames / 4) << "the tone is missing on the left";
    if (c.separation == 100) {
      EXPECT_EQ(rightSound, 0u);
    } else {
      EXPECT_GT(rightSound, frames / 4) << "the tone is missing on the right";
    }
    ASSERT_GT(leftEnergy, 0);
    EXPECT_GE(differenceEnergy / leftEnergy, c.minDifference);
    EXPECT_LE(differenceEnergy / leftEnergy, c.maxDifference);
  }
}

// One port, or the same port twice, stays mono: the card plays the
// machine's sum sample for sample.
TEST_F(ModplayLiveStereoTest, OneDacPortStaysMono) {
  for (uint16_t second : {uint16_t{0}, uint16_t{0x378}}) {
    SCOPED_TRACE(testing::Message() << "second port " << std::hex << second);
    LivePlay play = PlayLive(0x378, second, 50);
    if (play.played.empty()) GTEST_SKIP() << "SDL has no disk audio driver here";
    auto firstSound = [](const std::vector<int16_t>& pcm) {
      return std::find_if(pcm.begin(), pcm.end(), [](int16_t s) { return s != 0; }) - pcm.begin();
    };
    ptrdiff_t offset = firstSound(play.played) - firstSound(play.made);
    ASSERT_GE(offset, 0);
    ASSERT_GT(play.made.size(), 2 * pc::SdlAudio::kDeviceBufferSamples);
    size_t compared = play.made.size() - 2 * pc::SdlAudio::kDeviceBufferSamples;
    ASSERT_GE(play.played.size(), offset + compared);
    // Samples, not frames: a stereo card would have played twice as many.
    EXPECT_LT(play.played.size(), offset + play.made.size() + 2 * pc::SdlAudio::kRestartSilenceSamples);
    EXPECT_TRUE(std::equal(play.made.begin(), play.made.begin() + compared, play.played.begin() + offset));
  }
}
#endif

}  // namespace

namespace {

double Dbfs(double rms) { return 20 * std::log10(rms / 32768.0); }

double Rms(const std::vector<int16_t>& pcm, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// The RMS of the sinusoid at `hz` in pcm[from, to), through a Hann window
// (Goertzel's recurrence at that one frequency).
double ToneRms(const std::vector<int16_t>& pcm, size_t from, size_t to, double hz) {
  const double pi = std::acos(-1.0);
  const double w = 2 * pi * hz / pc::AudioSink::kSampleRateHz;
  const size_t n = to - from;
  double s1 = 0, s2 = 0, windowSum = 0;
  for (size_t i = 0; i < n; ++i) {
    double window = 0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(i) / static_cast<double>(n - 1));
    windowSum += window;
    double s = window * pcm[from + i] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
  return 2 * std::sqrt(power) / windowSum / std::sqrt(2.0);
}

// On the PC speaker at 12 kHz the player's carrier, a pulse at every
// interrupt, stays far below the music, and a song of silence is silent:
// no thump at its start or end, no carrier to hear.
TEST_F(ModplayProgramTest, TheSpeakersCarrierIsFarBelowTheMusicAndSilenceIsSilent) {
  auto speaker = [] {
    modplay::options.device = modplay::Device::Speaker;
    modplay::options.firstPort = modplayer::kSpeakerPort;
  };
  const double carrierHz = static_cast<double>(pc::kPitInputHz) / kDivisor;
  constexpr size_t kRate = pc::AudioSink::kSampleRateHz;

  speaker();
  modtest::ModuleBuilder silent;
  silent.instruments = {modtest::Instrument{64, 64, 2, 60}};
  pc::InProcessSetup setup;
  std::vector<uint8_t> silence = silent.Bytes();
  modplay::options.files = {WriteModule(silence)};
  modplay::playback.drive = modplay::MakePlayDrive();
  setup.arguments = {modplay::kStagedName};
  setup.configure = [drive = modplay::playback.drive](pc::MachineConfig& config) { config.driveVolume = drive; };
  setup.keepAudio = true;
  pc::InProcessRun quiet = pc::RunInProcess(modplay::PlayEntry, setup);
  ASSERT_EQ(quiet.exitCode, 0) << quiet.errors;
  ASSERT_GT(quiet.audio.size(), 5 * kRate);
  EXPECT_LT(Dbfs(Rms(quiet.audio, 0, quiet.audio.size())), -50);

  SetUp();
  speaker();
  modplay::options.files = {WriteModule(Song(1))};
  modplay::playback.drive = modplay::MakePlayDrive();
  setup.configure = [drive = modplay::playback.drive](pc::MachineConfig& config) { config.driveVolume = drive; };
  pc::InProcessRun music = pc::RunInProcess(modplay::PlayEntry, setup);
  ASSERT_EQ(music.exitCode, 0) << music.errors;
  ASSERT_GT(music.audio.size(), 5 * kRate);
  // Two seconds of the tone, from a second in.
  double musicRms = Rms(music.audio, kRate, 3 * kRate);
  double carrierRms = ToneRms(music.audio, kRate, 3 * kRate, carrierHz);
  EXPECT_GT(Dbfs(musicRms), -30) << "the tone is heard";
  EXPECT_LE(Dbfs(carrierRms) - Dbfs(musicRms), -30)
      << "carrier " << Dbfs(carrierRms) << " dBFS, music " << Dbfs(musicRms) << " dBFS";
  // The measure does find a carrier where there is one: the same signal
  // with a 12 kHz tone of a tenth of the music's level added.
  std::vector<int16_t> marked(music.audio.begin() + kRate, music.audio.begin() + 3 * kRate);
  const double pi = std::acos(-1.0);
  for (size_t i = 0; i < marked.size(); ++i)
    marked[i] = static_cast<int16_t>(marked[i] + 0.1 * std::sqrt(2.0) * musicRms *
                                                     std::sin(2 * pi * carrierHz * static_cast<double>(i) / kRate));
  EXPECT_NEAR(Dbfs(ToneRms(marked, 0, marked.size(), carrierHz)) - Dbfs(musicRms), -20, 1);
}

}  // namespace
