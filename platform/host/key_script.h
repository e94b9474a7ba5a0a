// Key scripts: scripted input for a run, as comma-separated tokens.
//
//   Esc Enter Up Down Left Right Home End PgUp PgDn F1..F10 Space Tab
//   Backspace Ctrl-Break   named keys
//   Comma                  the comma key (a bare comma separates tokens)
//   H  ;  1                a single printable character of the US layout
//   +500ms  +2s  +0.5s     the virtual time before the next token
//   snap                   a snapshot of the screen
//
// All tokens run on one timeline from the program's start: a token runs
// at the time of the token before it (or the start) plus the gap, which is
// 50 ms unless a time token just before it sets another. Time tokens in a
// row add up; a time token at the end keeps the script going that long.
// Names and words are read in any letter case; blanks around a token are
// ignored. Empty tokens are an error, so a slip
// such as "a,,b" is reported instead of being read as some key.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/bios/keys.h"

namespace pc {

class Machine;

constexpr Ticks kDefaultKeyGapTicks = TicksFromMilliseconds(50);

struct ScriptStep {
  enum class Kind : uint8_t { Key, Snap };
  Kind kind = Kind::Key;
  KeyStroke key;
  Ticks offset = 0;   // from the program's start
  std::string token;  // as written, for messages
};

struct KeyScript {
  std::vector<ScriptStep> steps;
  Ticks end = 0;  // the last step, or later when the script ends on a time token
};

// Gives false and an error line that names the bad token.
bool ParseKeyScript(std::string_view text, KeyScript& script, std::string& error);

// A script put on a machine's timeline. Keys go through TypeKey, each held
// down for kKeyHoldTicks or until halfway to the next key when that comes
// sooner; a snap step calls `snap`. The object must outlive the machine's run.
class ScheduledScript {
 public:
  void Schedule(Machine& machine, const KeyScript& script, std::function<void()> snap);
  // Time of the first step that has not run yet, or kNever.
  Ticks NextStepAt() const;
  // When the script is over: its last step, or a trailing time token's end.
  Ticks EndAt() const { return endAt; }
  bool Exhausted() const { return stepsRun == times.size(); }
  // Whether the script types any key at all (it may hold only snaps and waits).
  bool HasKeys() const;

 private:
  void ScheduleStep(size_t index);

  Machine* machine = nullptr;
  std::function<void()> snap;
  std::vector<ScriptStep> steps;
  std::vector<Ticks> holds;
  std::vector<Ticks> times;
  size_t stepsRun = 0;
  Ticks endAt = 0;
};

}  // namespace pc
