// The host options and the key scripts they carry: the input, split at
// NUL bytes, is the argument list after the program name. Parsing either
// succeeds or gives one line of error; a script that parses runs on a
// machine's timeline to its end (when that is within a minute), typing
// its keys, and keeps its steps in time order.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/host/key_script.h"
#include "platform/host/options.h"
#include "platform/machine.h"

namespace {
constexpr pc::Ticks kLongestScriptRun = 60 * pc::kPitInputHz;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) args.emplace_back();
    else args.back() += static_cast<char>(data[i]);
  }
  pc::OptionsResult parsed = pc::ParseHostOptions(args);
  if (!parsed.ok) {
    FUZZ_CHECK(!parsed.error.empty());
    FUZZ_CHECK(parsed.error.find('\n') == std::string::npos);
  }

  // The whole input as one script too, as --pc-keys would take it.
  pc::KeyScript script;
  std::string error;
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!pc::ParseKeyScript(text, script, error)) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  pc::Ticks previous = 0;
  for (const pc::ScriptStep& step : script.steps) {
    FUZZ_CHECK(step.offset >= previous);
    previous = step.offset;
  }
  FUZZ_CHECK(script.end >= previous);
  if (script.end > kLongestScriptRun) return 0;
  pc::Machine machine;
  pc::ScheduledScript scheduled;
  int snaps = 0;
  scheduled.Schedule(machine, script, [&snaps] { ++snaps; });
  machine.AdvanceTo(scheduled.EndAt() + 1);
  FUZZ_CHECK(scheduled.Exhausted());
  return 0;
}
