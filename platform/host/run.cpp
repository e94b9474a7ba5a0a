#include "platform/host/run.h"

#include "platform/console.h"

#include <unistd.h>

#include <exception>
#include <iostream>
#include <limits.h>

#include "platform/host/headless_host.h"
#include "platform/host/png_snapshot.h"
#include "platform/host/terminal_host.h"
#include "platform/runtime.h"

namespace pc {

namespace {

// The real executable: argv[0] may be a relative name or a link, and the
// program's own path must open the file that carries its payload.
std::string SelfExecutable(const char* argv0) {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return argv0 ? argv0 : "";
  path[n] = '\0';
  return path;
}

const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/') base = p + 1;
  return base;
}

}  // namespace

std::unique_ptr<Host> MakeLiveHost(const HostOptions& options, const ProgramInfo& info, std::string& error) {
  // The back-end table. `auto` takes the first that can run: the terminal
  // when the program is started from one, otherwise it runs headless.
  TerminalOptions terminal;
  terminal.realtime = options.realtime.value_or(true);
  switch (options.display) {
    case DisplayChoice::None:
      return nullptr;
    case DisplayChoice::Auto:
      if (info.textViewer || isatty(STDIN_FILENO)) return MakeTerminalHost(terminal);
      return nullptr;
    case DisplayChoice::Terminal: {
      std::unique_ptr<Host> host = MakeTerminalHost(terminal);
      if (!host) error = "--pc-display=terminal: standard input and output must be a terminal";
      return host;
    }
    case DisplayChoice::Sdl:
      error = "--pc-display=sdl: this build has no SDL back-end (use --pc-display=terminal or none)";
      return nullptr;
  }
  return nullptr;
}

int RunSession(const Session& s) {
  std::ostream& errors = s.errors ? *s.errors : std::cerr;
  const std::string& prefix = s.messagePrefix;
  Machine machine(s.options.machine);
  machine.portLog = s.portLog;

  SnapshotWriter snaps(s.options.snapPrefix);
  snaps.imageWriter = s.imageWriter;
  std::string snapError;

  ScheduledScript script;
  script.Schedule(machine, s.options.keys, [&] {
    if (!snaps.Snap(machine, snapError)) {
      errors << prefix << snapError << "\n";
      EndProgram(kExitCannotWrite);
    }
  });
  if (uint64_t limitMs = s.options.timeLimitMs) {
    machine.ScheduleAt(machine.now + TicksFromMilliseconds(limitMs), [&errors, &prefix, limitMs] {
      errors << prefix << "time limit of " << limitMs / 1000.0 << " s virtual time reached (exit " << kExitTimeLimit
             << ")\n";
      EndProgram(kExitTimeLimit);
    });
  }

  // Headless runs go as fast as they can unless pacing is asked for; live
  // back-ends pace themselves unless it is turned off.
  HeadlessHost headless(script, errors, prefix, s.options.realtime.value_or(false));
  Host* host = s.liveHost ? s.liveHost : &headless;
  machine.host = host;

  int code = 0;
  try {
    host->Attach(machine);
    // The run time sets up its console before the program's first line,
    // taking the colours under the cursor.
    InitConsole();
    s.entry();
  } catch (const ProgramExit& e) {
    code = e.code;
  } catch (const std::exception& e) {
    errors << prefix << "internal error: " << e.what() << "\n";
    code = kExitInternalError;
  }
  if (s.endedAt) *s.endedAt = machine.now;
  if (!machine.runtime->stopLine.empty()) errors << prefix << machine.runtime->stopLine << "\n";

  // What the program left on the screen, before a live back-end puts the
  // terminal or window back.
  bool exitSnapOk = snaps.SnapExit(machine, code, snapError);
  try {
    host->Detach(machine, code);
  } catch (const std::exception& e) {
    errors << prefix << "internal error: " << e.what() << "\n";
    if (code == 0) code = kExitInternalError;
  }
  machine.host = nullptr;
  machine.portLog = nullptr;
  if (s.snapshots) *s.snapshots = snaps.Taken();
  if (!exitSnapOk) {
    errors << prefix << snapError << " (the program ended with exit code " << code << ")\n";
    return kExitCannotWrite;
  }
  return code;
}

int RunProgram(int argc, char** argv, const ProgramInfo& info) {
  const char* name = BaseName(argc > 0 && argv[0] ? argv[0] : info.dosName);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  OptionsResult parsed = ParseHostOptions(args);
  if (!parsed.ok) {
    std::cerr << name << ": " << parsed.error << "\n";
    return kExitBadOptions;
  }
  if (parsed.options.help) {
    std::cout << HostOptionsUsage(name);
    return 0;
  }
  if (!parsed.options.recordPath.empty()) {
    std::cerr << name << ": --pc-record: this build cannot record sound yet\n";
    return kExitBadOptions;
  }

  Session session;
  session.options = std::move(parsed.options);
  session.options.machine.selfPath = SelfExecutable(argc > 0 ? argv[0] : nullptr);
  session.options.machine.programName = info.dosName;
  session.entry = info.entry;

  std::string error;
  std::unique_ptr<Host> live = MakeLiveHost(session.options, info, error);
  if (!error.empty()) {
    std::cerr << name << ": " << error << "\n";
    return kExitBadOptions;
  }
  session.liveHost = live.get();
  // Every snapshot is also written as the picture a user would see.
  session.imageWriter = [](const Machine& m, const std::string& basePath, std::string& error) {
    return WriteScreenPng(m, basePath + ".png", &error);
  };
  session.errors = &std::cerr;
  session.messagePrefix = std::string(name) + ": ";
  return RunSession(session);
}

}  // namespace pc
