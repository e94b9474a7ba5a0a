// Files the host lays over the root of the drive: read-only, in memory,
// seen by DOS only where the drive has no file of that name itself. The
// host makes their bytes when a program first looks for one, from what the
// root of the drive holds (a catalogue of its files, say), so the machine
// itself knows nothing of any program's files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc {

// How much of a root file's start and end the host is shown.
constexpr size_t kSampleHeadBytes = 4096;
constexpr size_t kSampleTailBytes = 128;

// What the host may see of one file in the root of the drive.
struct RootFileSample {
  std::string dosName;   // the name DOS shows (8.3 or a short alias)
  std::string hostName;  // its name in the folder or archive (UTF-8)
  uint64_t size = 0;
  std::string head;      // its first kSampleHeadBytes (all of a smaller file)
  std::string tail;      // its last kSampleTailBytes (all of a smaller file)
};

struct DriveOverlay {
  std::string dosName;  // an 8.3 name in the root, upper case
  // The file's bytes from the root's files; "" when there is no such file.
  std::function<std::string(const std::vector<RootFileSample>&)> make;
};

}  // namespace pc
