// The host entry of a program: reads the host options (all begin with
// --pc-; everything else is the DOS command line, untouched), builds the
// machine, picks a back-end, runs the program's entry and turns its end
// into the process exit code.
#pragma once

#include <string>

#include "platform/machine.h"

namespace pc {

struct ProgramInfo {
  const char* dosName;   // the program's 8.3 name, e.g. "QUENDAL.EXE"
  void (*entry)();       // the program's main procedure
  bool textViewer;       // auto display prefers the terminal when started from one
};

int RunProgram(int argc, char** argv, const ProgramInfo& info);

}  // namespace pc
