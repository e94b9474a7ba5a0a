// quendal on the virtual PC: host options first, then the DOS program. The
// host side lays a made QUENDAL.DAT over a drive that has none of its own.
#include "apps/quendal/pack_catalogue.h"
#include "apps/quendal/write_catalogue.h"
#include "platform/host/run.h"
#include "viewer/quendal.h"

int main(int argc, char** argv) {
  pc::ProgramInfo info{"QUENDAL.EXE", quendal::QuendalMain, true};
  info.overlays = {quendal::CatalogueOverlay()};
  info.checkDrive = quendal::CheckDriveHasCatalogue;
  info.writeCatalogue = quendal::WriteDriveCatalogue;
  return pc::RunProgram(argc, argv, info);
}
