#include "platform/host/write_catalogue.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos.h"
#include "platform/host/options.h"

namespace pc {

namespace {

// The catalogue reader takes this many lines; the rest are ignored.
constexpr long kViewerLines = 256;

}  // namespace

int WriteDriveCatalogue(const MachineConfig& config, const std::string& path, std::ostream& out, std::ostream& errors,
                        const std::string& prefix) {
  Machine machine(config);
  const Dos& dos = *machine.dos;
  if (!dos.MountError().empty()) {
    errors << prefix << "--pc-drive: " << dos.MountError() << "\n";
    return kExitBadOptions;
  }
  for (const std::string& note : dos.MountNotes()) errors << prefix << note << "\n";
  std::string catalogue = dos.PackCatalogue();
  if (catalogue.empty()) {
    errors << prefix << config.drivePath << " holds no text or ANSI files; no catalogue written\n";
    return 1;
  }

  // O_EXCL: neither an existing file nor a link of that name is followed
  // or written over.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    errors << prefix << "--pc-write-catalogue: " << path << ": " << std::strerror(errno)
           << (errno == EEXIST ? " (remove it first, or give another name)" : "") << "\n";
    return kExitCannotWrite;
  }
  size_t written = 0;
  while (written < catalogue.size()) {
    ssize_t n = write(fd, catalogue.data() + written, catalogue.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  bool ok = written == catalogue.size();
  int writeErrno = errno;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(path.c_str());
    errors << prefix << "--pc-write-catalogue: " << path << ": " << std::strerror(writeErrno) << "\n";
    return kExitCannotWrite;
  }
  long lines = std::count(catalogue.begin(), catalogue.end(), '\n');
  out << prefix << path << ": " << lines << (lines == 1 ? " document" : " documents") << " listed";
  if (lines > kViewerLines) out << " (the viewer shows the first " << kViewerLines << ")";
  out << "\n";
  return 0;
}

}  // namespace pc
