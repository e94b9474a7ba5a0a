#include "platform/host/key_script.h"

#include <charconv>

#include "platform/machine.h"

namespace pc {

namespace {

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

}  // namespace

bool ParseKeyScript(std::string_view text, KeyScript& script, std::string& error) {
  script.steps.clear();
  script.end = 0;
  if (text.empty()) return true;
  Ticks at = 0;
  Ticks gap = 0;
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
      gap += TicksFromMilliseconds(ms);
      gapGiven = true;
      continue;
    }
    ScriptStep step;
    step.token = std::string(token);
    if (token == "snap") {
      step.kind = ScriptStep::Kind::Snap;
    } else {
      std::optional<KeyStroke> key = KeyFromName(token);
      if (!key && token == "Comma") key = KeyFromCharacter(',');
      if (!key && token.size() == 1) key = KeyFromCharacter(token[0]);
      if (!key) {
        error = "unknown key '" + std::string(token) + "'" + where;
        return false;
      }
      step.key = *key;
    }
    at += gapGiven ? gap : kDefaultKeyGapTicks;
    gap = 0;
    gapGiven = false;
    step.offset = at;
    script.steps.push_back(std::move(step));
  }
  script.end = at + gap;
  return true;
}

void ScheduledScript::Schedule(Machine& machine, const KeyScript& script, std::function<void()> snap) {
  Ticks start = machine.now;
  times.clear();
  stepsRun = 0;
  endAt = start + script.end;
  for (const ScriptStep& step : script.steps) {
    times.push_back(start + step.offset);
    if (step.kind == ScriptStep::Kind::Snap) {
      machine.ScheduleAt(start + step.offset, [this, snap] {
        ++stepsRun;
        if (snap) snap();
      });
    } else {
      KeyStroke key = step.key;
      Machine* m = &machine;
      machine.ScheduleAt(start + step.offset, [this, m, key] {
        ++stepsRun;
        TypeKey(*m, key);
      });
    }
  }
}

Ticks ScheduledScript::NextStepAt() const { return stepsRun < times.size() ? times[stepsRun] : kNever; }

}  // namespace pc
