// Headless runs in process: the key script's timeline, the ends for want
// of input (125) and at the time limit (124), and the exit snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bios/bios_data.h"
#include "platform/hardware.h"
#include "platform/host/options.h"
#include "platform/host/test_run.h"
#include "platform/machine.h"
#include "platform/runtime.h"

namespace {

std::vector<std::string> seenArguments;

// What the BIOS key wait does while its buffer stays empty.
[[noreturn]] void WaitForeverForAKey() {
  pc::Machine& m = pc::CurrentMachine();
  for (;;) m.host->WaitForInput(m);
}

void Show(char c) { pc::TextCell(pc::CurrentMachine(), 0, 0)[0] = static_cast<uint8_t>(c); }

// Shows A, then B at 1 s, then C at 2 s, and waits for a key.
void LettersThenWait() {
  pc::Machine& m = pc::CurrentMachine();
  Show('A');
  m.AdvanceTo(pc::kPitInputHz);
  Show('B');
  m.AdvanceTo(2 * pc::kPitInputHz);
  Show('C');
  WaitForeverForAKey();
}

// Shows A, then B at 100 ms, and waits for a key.
void ShortLettersThenWait() {
  pc::Machine& m = pc::CurrentMachine();
  Show('A');
  m.AdvanceTo(pc::TicksFromMilliseconds(100));
  Show('B');
  WaitForeverForAKey();
}

// Busy for ever, as a show that polls a port.
void BusyForever() {
  pc::Machine& m = pc::CurrentMachine();
  for (;;) m.Advance(997);
}

// Polls port 60h every 86 ms, as the show's main loop does, until it
// reads a make code of 100 or less, and ends with 0.
// Gives up by itself after a virtual minute, so that a run the host fails
// to end shows as exit 99 instead of a hang.
void PollKeyboardForAKey() {
  pc::Machine& m = pc::CurrentMachine();
  while (pc::ReadPort(0x60) > 100) {
    if (m.now > 60 * pc::kPitInputHz) pc::EndProgram(99);
    m.Advance(pc::TicksFromMilliseconds(86));
  }
}

void RecordArgumentsAndEnd() {
  seenArguments = pc::CurrentMachine().config.arguments;
  pc::EndProgram(3);
}

void StopWithRuntimeError() {
  pc::CurrentMachine().runtime->stopLine = "Runtime error 2";
  pc::EndProgram(2);
}

void ReturnNormally() { Show('R'); }

pc::InProcessRun RunHeadless(void (*entry)(), std::vector<std::string> args) {
  pc::InProcessSetup setup;
  setup.arguments = std::move(args);
  return pc::RunInProcess(entry, setup);
}

char FirstCell(const pc::Snapshot& s) { return s.text[s.text.find('\n') + 1]; }

TEST(HeadlessRun, WaitingWithoutScriptEndsAt125) {
  pc::InProcessRun r = RunHeadless(WaitForeverForAKey, {});
  EXPECT_EQ(r.exitCode, pc::kExitInputExhausted);
  EXPECT_NE(r.errors.find("key script"), std::string::npos) << r.errors;
  // Nothing was scripted: the line says there is no terminal or window,
  // not that a script the user never gave has run out.
  EXPECT_NE(r.errors.find("no terminal or window"), std::string::npos) << r.errors;
  EXPECT_EQ(r.errors.find("has no more"), std::string::npos) << r.errors;
  EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
  ASSERT_EQ(r.snapshots.size(), 1u);
  EXPECT_EQ(r.snapshots[0].name, "exit");
  EXPECT_NE(r.ExitScreen().find("\nexit=125\n"), std::string::npos);
}

TEST(HeadlessRun, ScriptStepsComeAtTheirVirtualTimes) {
  pc::InProcessRun r = RunHeadless(LettersThenWait, {"--pc-keys=+500ms,snap,+1s,snap,+1s,snap"});
  EXPECT_EQ(r.exitCode, pc::kExitInputExhausted);
  ASSERT_EQ(r.snapshots.size(), 4u);
  EXPECT_EQ(r.snapshots[0].name, "001");
  EXPECT_EQ(FirstCell(r.snapshots[0]), 'A');  // 0.5 s
  EXPECT_EQ(FirstCell(r.snapshots[1]), 'B');  // 1.5 s
  EXPECT_EQ(FirstCell(r.snapshots[2]), 'C');  // 2.5 s: the wait jumped there
  EXPECT_EQ(r.snapshots[3].name, "exit");
}

TEST(HeadlessRun, TrailingTimeKeepsTheScriptGoing) {
  pc::InProcessRun r = RunHeadless(WaitForeverForAKey, {"--pc-keys=snap,+3s"});
  EXPECT_EQ(r.exitCode, pc::kExitInputExhausted);
  EXPECT_NEAR(static_cast<double>(r.endedAt), static_cast<double>(pc::TicksFromMilliseconds(3050)), 4);
}

// Polling the keyboard when the script has nothing more to type is a wait
// too; a key the script types is still read, and the script's own time
// runs out first.
TEST(HeadlessRun, PollingForAKeyThatCannotComeEndsAt125) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
    double fromSeconds, bySeconds;  // when the run ends
  } cases[] = {
      {{}, pc::kExitInputExhausted, 1.0, 2.5},
      {{"--pc-keys=+1s,Space"}, 0, 1.0, 1.2},
      {{"--pc-keys=+4s"}, pc::kExitInputExhausted, 5.0, 7.0},
      // A time limit is the run's end: a show recorded for a set time.
      {{"--pc-time-limit=30"}, pc::kExitTimeLimit, 30.0, 30.0},
      {{"--pc-keys=+1s,Space", "--pc-time-limit=30"}, 0, 1.0, 1.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no script" : c.args[0]);
    pc::InProcessRun r = RunHeadless(PollKeyboardForAKey, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.errors;
    double seconds = static_cast<double>(r.endedAt) / pc::kPitInputHz;
    EXPECT_GE(seconds, c.fromSeconds);
    EXPECT_LE(seconds, c.bySeconds);
    if (c.exitCode == pc::kExitInputExhausted) {
      EXPECT_NE(r.errors.find("polls the keyboard"), std::string::npos) << r.errors;
    }
  }
}

TEST(HeadlessRun, TimeLimitEndsAt124) {
  const struct {
    void (*entry)();
    std::vector<std::string> args;
    size_t snapshots;  // numbered ones taken before the limit
  } cases[] = {
      {BusyForever, {"--pc-time-limit=1.5"}, 0},
      {WaitForeverForAKey, {"--pc-time-limit=1.5", "--pc-keys=+1s,snap,+10s,snap"}, 1},
  };
  for (const auto& c : cases) {
    pc::InProcessRun r = RunHeadless(c.entry, c.args);
    EXPECT_EQ(r.exitCode, pc::kExitTimeLimit);
    EXPECT_NE(r.errors.find("time limit"), std::string::npos) << r.errors;
    EXPECT_EQ(r.endedAt, pc::TicksFromMilliseconds(1500));  // exactly at the limit, not after the next step
    ASSERT_EQ(r.snapshots.size(), c.snapshots + 1);
    EXPECT_NE(r.ExitScreen().find("\nexit=124\n"), std::string::npos);
  }
}

TEST(HeadlessRun, ProgramSeesTheDosCommandLineAndSetsTheExitCode) {
  pc::InProcessRun r = RunHeadless(RecordArgumentsAndEnd, {"--pc-cpu=286", "-O", "--pc-snap=", "x"});
  EXPECT_EQ(r.exitCode, pc::kExitBadOptions);  // an empty prefix is refused
  EXPECT_TRUE(r.snapshots.empty());

  r = RunHeadless(RecordArgumentsAndEnd, {"--pc-cpu=286", "-O", "--", "x"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(seenArguments, (std::vector<std::string>{"-O", "--", "x"}));
  EXPECT_TRUE(r.errors.empty()) << r.errors;
}

TEST(HeadlessRun, EndsOfAProgram) {
  pc::InProcessRun r = RunHeadless(ReturnNormally, {});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(FirstCell(r.snapshots.back()), 'R');
  EXPECT_NE(r.ExitScreen().find("\nexit=0\n"), std::string::npos);

  r = RunHeadless(StopWithRuntimeError, {});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.errors, "Runtime error 2\n");  // the stop line, repeated for the log
}

TEST(HeadlessRun, SameInputsSameOutputs) {
  std::vector<std::string> args = {"--pc-keys=+700ms,snap,+900ms,snap", "--pc-time-limit=60"};
  pc::InProcessRun first = RunHeadless(LettersThenWait, args);
  pc::InProcessRun second = RunHeadless(LettersThenWait, args);
  EXPECT_EQ(first.exitCode, second.exitCode);
  EXPECT_EQ(first.errors, second.errors);
  ASSERT_EQ(first.snapshots.size(), second.snapshots.size());
  for (size_t i = 0; i < first.snapshots.size(); ++i) EXPECT_EQ(first.snapshots[i].text, second.snapshots[i].text);
}

}  // namespace

namespace {

TEST(HeadlessRun, PacingToTheWallClockChangesNothingButTheSpeed) {
  std::vector<std::string> args = {"--pc-keys=+50ms,snap,+100ms,snap"};
  pc::InProcessRun free = RunHeadless(ShortLettersThenWait, args);
  args.push_back("--pc-realtime=on");
  pc::InProcessRun paced = RunHeadless(ShortLettersThenWait, args);
  EXPECT_EQ(paced.exitCode, free.exitCode);
  EXPECT_EQ(paced.endedAt, free.endedAt);
  ASSERT_EQ(paced.snapshots.size(), 3u);
  ASSERT_EQ(free.snapshots.size(), 3u);
  EXPECT_EQ(FirstCell(paced.snapshots[0]), 'A');
  EXPECT_EQ(FirstCell(paced.snapshots[1]), 'B');
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(paced.snapshots[i].text, free.snapshots[i].text);
}

}  // namespace

namespace {

std::vector<uint16_t> keysRead;

// Reads keys through the BIOS (INT 16h function 00h) for ever.
[[noreturn]] void ReadKeysForever() {
  keysRead.clear();
  for (;;) {
    pc::Registers r;
    pc::CallInterrupt(0x16, r);
    keysRead.push_back(r.ax);
  }
}

TEST(HeadlessRun, ScriptedKeysReachTheProgramInOrder) {
  // BIOS key words: scan code high, character low.
  constexpr uint16_t kH = 0x2348, kSmallI = 0x1769, kUp = 0x4800, kEnter = 0x1C0D, kComma = 0x332C;
  const struct {
    const char* script;
    std::vector<uint16_t> keys;
  } cases[] = {
      {"H", {kH}},                       // Shift goes down first: the H comes a moment later
      {"H,i", {kH, kSmallI}},            // Shift is up again before i
      {"H,+0ms,i", {kH, kSmallI}},       // even with no time between them
      {"Up,+3s,Enter,Comma", {kUp, kEnter, kComma}},
  };
  for (const auto& c : cases) {
    pc::InProcessRun r = RunHeadless(ReadKeysForever, {std::string("--pc-keys=") + c.script});
    EXPECT_EQ(r.exitCode, pc::kExitInputExhausted) << c.script;
    EXPECT_EQ(keysRead, c.keys) << c.script;
    EXPECT_NE(r.errors.find("has no more"), std::string::npos) << r.errors;
  }
}

}  // namespace

namespace {

void WriteSpeakerGateThenEnd() {
  pc::WritePort(0x61, 0x03);
  pc::ReadPort(0x61);
}

TEST(HeadlessRun, PortLogOnRequest) {
  pc::InProcessSetup setup;
  setup.logPorts = true;
  pc::InProcessRun logged = pc::RunInProcess(WriteSpeakerGateThenEnd, setup);
  ASSERT_GE(logged.portLog.size(), 2u);
  const pc::PortAccess& write = logged.portLog[logged.portLog.size() - 2];
  const pc::PortAccess& read = logged.portLog.back();
  EXPECT_TRUE(write.write);
  EXPECT_EQ(write.port, 0x61);
  EXPECT_EQ(write.value, 0x03);
  EXPECT_FALSE(read.write);
  EXPECT_EQ(read.port, 0x61);
  EXPECT_EQ(read.at, write.at + pc::kPortAccessTicks);

  setup.logPorts = false;
  EXPECT_TRUE(pc::RunInProcess(WriteSpeakerGateThenEnd, setup).portLog.empty());
}

}  // namespace

namespace {

// Half a second of a 1 kHz tone on the speaker, then silence until 1 s.
void BeepHalfASecond() {
  pc::Machine& m = pc::CurrentMachine();
  pc::WritePort(0x43, 0xB6);  // channel 2, low then high, square wave
  pc::WritePort(0x42, 1193 & 0xFF);
  pc::WritePort(0x42, 1193 >> 8);
  pc::WritePort(0x61, 0x03);
  m.AdvanceTo(pc::kPitInputHz / 2);
  pc::WritePort(0x61, 0x00);
  m.AdvanceTo(pc::kPitInputHz);
}

double Rms(const std::vector<int16_t>& pcm, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(HeadlessRun, SoundIsRecordedOverVirtualTime) {
  std::filesystem::path wavPath = std::filesystem::path(NERITH_BINARY_DIR) / "headless_run_test.wav";
  std::filesystem::remove(wavPath);
  pc::InProcessSetup setup;
  setup.arguments = {"--pc-record=" + wavPath.string()};
  setup.keepAudio = true;
  pc::InProcessRun r = pc::RunInProcess(BeepHalfASecond, setup);
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  // One virtual second at 48 kHz, whatever the host's speed.
  EXPECT_NEAR(static_cast<double>(r.audio.size()), 48000.0, 48.0);
  ASSERT_GE(r.audio.size(), 47000u);
  EXPECT_GT(Rms(r.audio, 2400, 21600), 2000.0);   // the tone
  EXPECT_LT(Rms(r.audio, 40000, 47000), 200.0);   // silence after it

  std::ifstream in(wavPath, std::ios::binary);
  std::string wav((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 4), "WAVE");
  EXPECT_EQ(wav.size(), 44 + 2 * r.audio.size());  // the same samples as the test got
  EXPECT_EQ(std::memcmp(wav.data() + 44, r.audio.data(), 2 * r.audio.size()), 0);
}

TEST(HeadlessRun, UnwritableRecordingIsRefused) {
  pc::InProcessSetup setup;
  setup.arguments = {"--pc-record=" NERITH_BINARY_DIR "/no/such/dir/sound.wav"};
  pc::InProcessRun r = pc::RunInProcess(BeepHalfASecond, setup);
  EXPECT_EQ(r.exitCode, pc::kExitCannotWrite);
  EXPECT_NE(r.errors.find("--pc-record"), std::string::npos) << r.errors;
}

}  // namespace
