#include "platform/host/write_catalogue.h"

#include <algorithm>
#include <cerrno>

#include "platform/dos.h"
#include "platform/host/options.h"
#include "platform/host/output_file.h"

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

  // An existing file or link of that name is neither followed nor
  // written over; a full disk leaves no half catalogue.
  OutputFile file;
  if (!file.Open(path, OutputFile::Existing::kRefuse) || !file.Write(catalogue.data(), catalogue.size()) ||
      !file.Commit()) {
    errors << prefix << "--pc-write-catalogue: " << file.Error()
           << (file.ErrorNumber() == EEXIST ? " (remove it first, or give another name)" : "") << "\n";
    return kExitCannotWrite;
  }
  long lines = std::count(catalogue.begin(), catalogue.end(), '\n');
  out << prefix << path << ": " << lines << (lines == 1 ? " document" : " documents") << " listed";
  if (lines > kViewerLines) out << " (the viewer shows the first " << kViewerLines << ")";
  out << "\n";
  return 0;
}

}  // namespace pc
