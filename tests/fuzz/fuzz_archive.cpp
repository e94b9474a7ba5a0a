// The archive reader: the input is a ZIP archive mounted as a drive. It is
// refused with a reason or loaded within the limits: no file over its
// size, no more kept than the total, no more files and folders than the
// entry limit, no folder deeper than the depth limit, every name one safe
// component, and a bounded list of what was left out. An archive that
// loads also passes the option check, and the host is shown each file of
// its root, no more of it than the sample sizes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "platform/dos/zip_volume.h"

namespace {

struct Totals {
  uint64_t nodes = 0;
  uint64_t bytes = 0;
  size_t files = 0;
};

void Walk(const pc::VolumeNode& node, size_t depth, Totals& totals) {
  FUZZ_CHECK(depth <= pc::kZipMaxFolderDepth + 1);
  for (const auto& [name, child] : node.children) {
    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
    FUZZ_CHECK(name.find('/') == std::string::npos && name.find('\\') == std::string::npos);
    ++totals.nodes;
    if (child->directory) {
      Walk(*child, depth + 1, totals);
    } else {
      FUZZ_CHECK(child->data != nullptr && child->children.empty());
      FUZZ_CHECK(child->data->size() <= pc::kZipMaxFileBytes);
      totals.bytes += child->data->size();
      if (depth == 0) ++totals.files;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchDirectory drive("archive");
  const fuzz::fs::path archive = drive.path / "pack.zip";
  fuzz::WriteBytes(archive, data, size);
  auto root = std::make_shared<pc::VolumeNode>();
  std::vector<std::string> skipped;
  std::string error;
  if (!pc::LoadZipVolume(archive.string(), *root, skipped, error)) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  FUZZ_CHECK(skipped.size() <= pc::kZipMaxSkipNotes + 1);
  Totals totals;
  Walk(*root, 0, totals);
  FUZZ_CHECK(totals.nodes <= pc::kZipMaxEntries);
  FUZZ_CHECK(totals.bytes <= pc::kZipMaxTotalBytes);
  std::string why;
  FUZZ_CHECK(pc::IsReadableZip(archive.string(), why));

  pc::MachineConfig config;
  config.driveVolume = root;
  pc::Machine machine(config);
  std::vector<pc::RootFileSample> samples = machine.dos->SampleRootFiles();
  FUZZ_CHECK(samples.size() == totals.files);
  for (const pc::RootFileSample& sample : samples) {
    FUZZ_CHECK(sample.head.size() <= pc::kSampleHeadBytes && sample.tail.size() <= pc::kSampleTailBytes);
    FUZZ_CHECK(sample.head.size() <= sample.size);
  }
  return 0;
}
