// Key scripts: tokens, their times on the one timeline, and the errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/key_script.h"
#include "platform/bios/keys.h"
#include "platform/machine.h"

namespace {

using pc::KeyScript;
using pc::ScriptStep;

// Parses key scripts from text and checks the steps, their times and the error messages, then runs
// one script on a Machine. Step offsets and the script's end are ticks counted from the script's
// start; ScheduledScript turns them into machine times by adding the time at which Schedule was
// called. Scripts that must be valid go through Parse, while the error cases call
// pc::ParseKeyScript directly.
KeyScript Parse(const std::string& text) {
  KeyScript script;
  std::string error;
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one. The caller therefore still gets a script after a failure and must check its
  // size before indexing.
  EXPECT_TRUE(pc::ParseKeyScript(text, script, error)) << text << ": " << error;
  return script;
}

// One tick of rounding per token at most.
constexpr pc::Ticks kRounding = 4;

TEST(KeyScriptTimeline, StepsRunAtTheirTimes) {
  // A step with no time token before it comes 50 ms after the previous step or the start; time
  // tokens replace that gap. For "snap,+0.25s,snap,+3s" the steps fall at 50 and 50 + 250 = 300
  // ms, and the end at 300 + 3000 = 3300 ms.
  const struct {
    const char* script;
    std::vector<uint64_t> stepMs;
    uint64_t endMs;
  } cases[] = {
      {"", {}, 0},
      {"snap", {50}, 50},
      {"snap,snap,snap", {50, 100, 150}, 150},
      {"+500ms,snap", {500}, 500},
      {"+2s,snap,snap", {2000, 2050}, 2050},
      {"+1s,+500ms,snap", {1500}, 1500},  // time tokens in a row add up
      {"+1.5s,snap", {1500}, 1500},
      {"+0ms,snap", {0}, 0},              // no gap at all
      {"snap,+0.25s,snap,+3s", {50, 300}, 3300},  // a trailing time keeps the script going
      {" snap , +100ms , SNAP ", {50, 150}, 150},  // blanks around tokens, any letter case
  };
  for (const auto& c : cases) {
    KeyScript s = Parse(c.script);
    // Must stop the test on a mismatch, since the loop below indexes stepMs by the step number.
    ASSERT_EQ(s.steps.size(), c.stepMs.size()) << c.script;
    for (size_t i = 0; i < s.steps.size(); ++i) {
      EXPECT_EQ(s.steps[i].kind, ScriptStep::Kind::Snap) << c.script;
      EXPECT_NEAR(static_cast<double>(s.steps[i].offset), static_cast<double>(pc::TicksFromMilliseconds(c.stepMs[i])),
                  kRounding)
          << c.script << " step " << i;
    }
    EXPECT_NEAR(static_cast<double>(s.end), static_cast<double>(pc::TicksFromMilliseconds(c.endMs)), kRounding)
        << c.script;
  }
}

TEST(KeyScriptParse, KeyNamesIgnoreLetterCase) {
  for (const char* name : {"Esc", "esc", "ESC"}) {
    KeyScript s = Parse(name);
    ASSERT_EQ(s.steps.size(), 1u) << name;
    EXPECT_EQ(s.steps[0].kind, ScriptStep::Kind::Key);
    EXPECT_EQ(s.steps[0].key.scanCode, pc::KeyFromName("Esc")->scanCode);
  }
}

TEST(KeyScriptParse, ErrorsNameTheToken) {
  // Tokens count from 1 and empty ones count too, so the nothing after the comma in "snap," is
  // token 2. In the last case the two waits add up to one millisecond over a day, and the error
  // names the token that passed the limit, with the wait so far in brackets.
  const struct {
    const char* script;
    const char* mentions;
  } cases[] = {
      {"snap,,snap", "token 2"},  // a slip, not a key
      {",", "token 1"},
      {"snap,", "token 2"},
      {"+5", "'+5'"},             // a time needs its unit
      {"+ms", "'+ms'"},
      {"+1.5ms", "'+1.5ms'"},     // fractions only of seconds
      {"+1.2345s", "'+1.2345s'"},
      {"+-1s", "'+-1s'"},
      {"snap,Escape", "'Escape'"},
      {"F11", "'F11'"},
      {"Escp", "'Escp'"},
      {"F0", "'F0'"},
      {"\xC4", "token 1"},        // not a character of the keyboard
      {"+999999999s,Esc", "more than a day"},
      {"Esc,+86400s,+1ms,Esc", "'+1ms' (token 3) makes a wait of more than a day (+86400s)"},
  };
  for (const auto& c : cases) {
    KeyScript s;
    std::string error;
    EXPECT_FALSE(pc::ParseKeyScript(c.script, s, error)) << c.script;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.script << " gave: " << error;
  }
}

TEST(KeyScriptParse, AWholeDayIsTheLongestGap) {
  KeyScript s;
  std::string error;
  // 86399 s + 1000 ms is exactly 86400 s, the longest wait allowed. The limit holds for each gap
  // and not for the whole script, so a second full day may follow the key and the end lies at two
  // days.
  ASSERT_TRUE(pc::ParseKeyScript("+86399s,+1000ms,Esc,+86400s", s, error)) << error;
  ASSERT_EQ(s.steps.size(), 1u);
  EXPECT_EQ(s.steps[0].offset, pc::TicksFromMilliseconds(86400000));
  EXPECT_EQ(s.end, 2 * pc::TicksFromMilliseconds(86400000));
}

TEST(KeyScriptParse, KeysAreTheKeyboardsStrokes) {
  const struct {
    const char* token;
    std::optional<pc::KeyStroke> key;
  } cases[] = {
      {"Esc", pc::KeyFromName("Esc")},
      {"Enter", pc::KeyFromName("Enter")},
      {"PgDn", pc::KeyFromName("PgDn")},
      {"F10", pc::KeyFromName("F10")},
      {"Ctrl-Break", pc::KeyFromName("Ctrl-Break")},
      {"Space", pc::KeyFromName("Space")},
      {"H", pc::KeyFromCharacter('H')},
      {";", pc::KeyFromCharacter(';')},
      {"1", pc::KeyFromCharacter('1')},
      {"+", pc::KeyFromCharacter('+')},  // a lone + is the key, not a time
      {"Comma", pc::KeyFromCharacter(',')},
      {"pgdn", pc::KeyFromName("PgDn")},  // names in any letter case
      {"comma", pc::KeyFromCharacter(',')},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.key.has_value()) << c.token;
    KeyScript s = Parse(std::string(c.token) + ",snap");
    ASSERT_EQ(s.steps.size(), 2u) << c.token;
    EXPECT_EQ(s.steps[0].kind, ScriptStep::Kind::Key) << c.token;
    EXPECT_EQ(s.steps[0].key.scanCode, c.key->scanCode) << c.token;
    EXPECT_EQ(s.steps[0].key.character, c.key->character) << c.token;
    EXPECT_EQ(s.steps[0].key.shift, c.key->shift) << c.token;
    EXPECT_EQ(s.steps[0].key.control, c.key->control) << c.token;
  }
  // Distinct keys stay distinct through the script.
  KeyScript s = Parse("h,H");
  // Letter case is ignored in key names but not in single characters, which are different strokes.
  EXPECT_NE(s.steps[0].key.character, s.steps[1].key.character);
}

TEST(ScheduledScript, StepsRunOnTheMachinesTimeline) {
  pc::Machine machine;
  machine.Advance(1000);  // the script counts from when it is put on the machine
  KeyScript script = Parse("snap,+1s,snap,+2s");
  std::vector<pc::Ticks> ranAt;
  pc::ScheduledScript scheduled;
  // The callback runs for each snap step and notes the machine's time at that moment, so the
  // checks below see when a step ran and not just that it did.
  scheduled.Schedule(machine, script, [&] { ranAt.push_back(machine.now); });
  EXPECT_EQ(scheduled.NextStepAt(), 1000 + script.steps[0].offset);
  EXPECT_FALSE(scheduled.Exhausted());

  // Advancing exactly to a step's time is enough to run it.
  machine.AdvanceTo(1000 + script.steps[0].offset);
  ASSERT_EQ(ranAt.size(), 1u);
  EXPECT_EQ(ranAt[0], 1000 + script.steps[0].offset);
  EXPECT_EQ(scheduled.NextStepAt(), 1000 + script.steps[1].offset);

  // One jump passes both the second step and the end of the script. The step must still see its
  // own time as machine.now, not the time at the end of the jump.
  machine.Advance(pc::kPitInputHz * 5);
  ASSERT_EQ(ranAt.size(), 2u);
  EXPECT_EQ(ranAt[1], 1000 + script.steps[1].offset);
  EXPECT_TRUE(scheduled.Exhausted());
  EXPECT_EQ(scheduled.NextStepAt(), pc::kNever);
  EXPECT_EQ(scheduled.EndAt(), 1000 + script.end);
}

}  // namespace
