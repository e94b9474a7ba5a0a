// quendal, the document viewer, on the virtual PC. Host options begin with
// --pc- (see --pc-help); everything else is the DOS command line.
#include "platform/host/run.h"
#include "viewer/quendal.h"

int main(int argc, char** argv) {
  const pc::ProgramInfo program{"QUENDAL.EXE", quendal::QuendalMain, true};
  return pc::RunProgram(argc, argv, program);
}
