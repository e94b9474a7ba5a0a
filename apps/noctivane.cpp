// noctivane on the virtual PC: host options first, then the DOS program.
#include "platform/host/run.h"
#include "show/show.h"

int main(int argc, char** argv) {
  return pc::RunProgram(argc, argv, pc::ProgramInfo{"NOCTIVAN.EXE", show::ShowMain, false});
}
