#include "platform/host/key_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/machine.h"

namespace pc {

namespace {

// The longest wait between two steps: a virtual day. A longer one is a slip
// of the keyboard more likely than a wish, and a program that runs all
// through it costs minutes of the host's time.
constexpr uint64_t kMaxGapMs = 24ull * 60 * 60 * 1000;

// "+500ms", "+2s", "+1.5s" in milliseconds; false when it is not a time.
bool ParseGapMs(std::string_view token, uint64_t& ms) {
  if (token.size() < 3 || token[0] != '+') return false;
  std::string_view body = token.substr(1);
  uint64_t scale;
  if (body.size() > 2 && body.substr(body.size() - 2) == "ms") {
    body.remove_suffix(2);
    scale = 1;
  } else if (body.back() == 's') {
    body.remove_suffix(1);
    scale = 1000;
  } else {
    return false;
  }
  size_t dot = body.find('.');
  std::string_view whole = body.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : body.substr(dot + 1);
  if (whole.empty() || whole.size() > 9) return false;
  if (dot != std::string_view::npos && (scale != 1000 || fraction.empty() || fraction.size() > 3)) return false;
  for (char c : body)
    if ((c < '0' || c > '9') && c != '.') return false;
  uint64_t w = 0, f = 0;
  std::from_chars(whole.data(), whole.data() + whole.size(), w);
  if (!fraction.empty()) {
    std::from_chars(fraction.data(), fraction.data() + fraction.size(), f);
    for (size_t i = fraction.size(); i < 3; ++i) f *= 10;
  }
  ms = w * scale + f;
  return true;
}

// Blanks around a token are not part of it, so "Down, Enter" reads as the
// user meant; the space key has the name Space.
std::string_view Trimmed(std::string_view token) {
  while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
  return token;
}

// Words of the script are read in any letter case, as the key names are.
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

bool ParseKeyScript(std::string_view text, KeyScript& script, std::string& error) {
  script.steps.clear();
  script.end = 0;
  if (text.empty()) return true;
  Ticks at = 0;
  Ticks gap = 0;
  uint64_t gapMs = 0;  // the gap before the next step, as written
  bool gapGiven = false;
  size_t number = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view token = Trimmed(text.substr(pos, comma - pos));
    pos = comma + 1;
    ++number;
    std::string where = " (token " + std::to_string(number) + ")";
    if (token.empty()) {
      error = "empty token" + where + "; write the comma key as Comma and the space bar as Space";
      return false;
    }
    uint64_t ms = 0;
    if (token[0] == '+' && token.size() > 1) {  // a lone + is the plus key
      if (!ParseGapMs(token, ms)) {
        error = "bad time '" + std::string(token) + "'" + where + "; write it as +500ms or +2s";
        return false;
      }
      gapMs += ms;
      if (gapMs > kMaxGapMs) {
        error = "time '" + std::string(token) + "'" + where + " makes a wait of more than a day (+" +
                std::to_string(kMaxGapMs / 1000) + "s), the longest a script may have";
        return false;
      }
      gap = TicksFromMilliseconds(gapMs);
      gapGiven = true;
      continue;
    }
    ScriptStep step;
    step.token = std::string(token);
    if (SameLetters(token, "snap")) {
      step.kind = ScriptStep::Kind::Snap;
    } else {
      std::optional<KeyStroke> key = KeyFromName(token);
      if (!key && SameLetters(token, "Comma")) key = KeyFromCharacter(',');
      if (!key && token.size() == 1) key = KeyFromCharacter(token[0]);
      if (!key) {
        error = "unknown key '" + std::string(token) + "'" + where;
        return false;
      }
      step.key = *key;
    }
    at += gapGiven ? gap : kDefaultKeyGapTicks;
    gap = 0;
    gapMs = 0;
    gapGiven = false;
    step.offset = at;
    script.steps.push_back(std::move(step));
  }
  script.end = at + gap;
  return true;
}

void ScheduledScript::Schedule(Machine& machine, const KeyScript& script, std::function<void()> snap) {
  Ticks start = machine.now;
  this->machine = &machine;
  this->snap = std::move(snap);
  steps = script.steps;
  times.clear();
  holds.assign(steps.size(), kKeyHoldTicks);
  stepsRun = 0;
  endAt = start + script.end;
  Ticks nextKeyAt = kNever;  // walking backwards: the offset of the next key step
  for (size_t i = steps.size(); i-- > 0;) {
    if (steps[i].kind != ScriptStep::Kind::Key) continue;
    // A key comes up halfway to the next one at the latest, so that its
    // Shift or Ctrl is up again before the next key goes down ("H,i" types
    // H and i, not H and I).
    if (nextKeyAt != kNever) holds[i] = std::min(kKeyHoldTicks, (nextKeyAt - steps[i].offset) / 2);
    nextKeyAt = steps[i].offset;
  }
  for (const ScriptStep& step : steps) times.push_back(start + step.offset);
  ScheduleStep(0);
}

// One step at a time: each is put on the timeline when the one before has
// run, so whatever that step scheduled for the same instant (the release
// of a key held for no time at all) comes before it.
void ScheduledScript::ScheduleStep(size_t i) {
  if (i >= steps.size()) return;
  machine->ScheduleAt(times[i], [this, i] {
    ++stepsRun;
    if (steps[i].kind == ScriptStep::Kind::Snap) {
      ScheduleStep(i + 1);
      if (snap) snap();
    } else {
      TypeKey(*machine, steps[i].key, holds[i]);
      ScheduleStep(i + 1);
    }
  });
}

bool ScheduledScript::HasKeys() const {
  for (const ScriptStep& step : steps)
    if (step.kind == ScriptStep::Kind::Key) return true;
  return false;
}

Ticks ScheduledScript::NextStepAt() const { return stepsRun < times.size() ? times[stepsRun] : kNever; }

}  // namespace pc
