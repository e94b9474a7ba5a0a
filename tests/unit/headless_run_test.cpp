// Headless runs in process: the key script's timeline, the ends for want
// of input (125) and at the time limit (124), and the exit snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/bios_data.h"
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
