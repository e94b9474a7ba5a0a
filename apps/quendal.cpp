// quendal on the virtual PC: host options first, then the DOS program.
#include "platform/host/run.h"
#include "viewer/quendal.h"

int main(int argc, char** argv) {
  return pc::RunProgram(argc, argv, pc::ProgramInfo{"QUENDAL.EXE", quendal::QuendalMain, true, true});
}
