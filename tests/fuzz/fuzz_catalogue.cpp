// The catalogue reader: the input is QUENDAL.DAT on a scratch drive. The
// reader either fills the entry table or ends the program; no field may
// hold more than its capacity and no more than 256 lines are taken.
#include <cstdint>

#include "fuzz_support.h"
#include "platform/machine.h"
#include "viewer/quendal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchDirectory drive("catalogue");
  fuzz::WriteBytes(drive.path / "QUENDAL.DAT", data, size);
  pc::MachineConfig config;
  config.drivePath = drive.path.string();
  pc::Machine machine(config);
  quendal::viewer = quendal::ViewerState{};
  try {
    quendal::LoadCatalogue();
  } catch (const pc::ProgramExit&) {
    return 0;
  }
  const quendal::ViewerState& v = quendal::viewer;
  FUZZ_CHECK(v.entryCount <= quendal::kCatalogueCapacity);
  for (int i = 0; i < v.entryCount; ++i) {
    FUZZ_CHECK(v.entries[i].name.length <= 12);
    FUZZ_CHECK(v.entries[i].author.length <= 30);
    FUZZ_CHECK(v.entries[i].title.length <= 30);
  }
  if (v.entryCount > 0) FUZZ_CHECK(v.lastIndex == v.entryCount - 1);
  return 0;
}
