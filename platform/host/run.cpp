#include "platform/host/run.h"

namespace pc {

int RunProgram(int argc, char** argv, const ProgramInfo& info) {
  MachineConfig config;
  config.programName = info.dosName;
  config.selfPath = argv[0];
  for (int i = 1; i < argc; ++i) config.arguments.push_back(argv[i]);
  Machine machine(config);
  try {
    info.entry();
  } catch (const ProgramExit& e) {
    return e.code;
  }
  return 0;
}

}  // namespace pc
