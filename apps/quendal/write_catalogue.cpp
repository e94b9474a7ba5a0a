#include "apps/quendal/write_catalogue.h"

#include <algorithm>
#include <cerrno>

#include "apps/quendal/pack_catalogue.h"
#include "platform/dos/dos.h"
#include "platform/host/options.h"
#include "platform/host/output_file.h"
#include "platform/host/printable_line.h"
#include "platform/host/run.h"

namespace quendal {

using pc::OutputFile;
using pc::PrintableLine;
using pc::ReportMount;

namespace {

// The catalogue reader takes this many lines; the rest are ignored.
constexpr long kViewerLines = 256;

}  // namespace

int WriteDriveCatalogue(const pc::MachineConfig& config, const std::string& path, std::ostream& out, std::ostream& errors,
                        const std::string& prefix) {
  pc::Machine machine(config);
  const pc::Dos& dos = *machine.dos;
  if (!ReportMount(dos, errors, prefix)) return pc::kExitBadOptions;
  std::string catalogue = MakePackCatalogue(dos.SampleRootFiles());
  if (catalogue.empty()) {
    errors << prefix << PrintableLine(config.drivePath) << " holds no text or ANSI files; no catalogue written\n";
    return 1;
  }

  // An existing file or link of that name is neither followed nor
  // written over; a full disk leaves no half catalogue.
  OutputFile file;
  if (!file.Open(path, OutputFile::Existing::kRefuse) || !file.Write(catalogue.data(), catalogue.size()) ||
      !file.Commit()) {
    errors << prefix << "--pc-write-catalogue: " << PrintableLine(file.Error())
           << (file.ErrorNumber() == EEXIST ? " (remove it first, or give another name)" : "") << "\n";
    return pc::kExitCannotWrite;
  }
  long lines = std::count(catalogue.begin(), catalogue.end(), '\n');
  out << prefix << PrintableLine(path) << ": " << lines << (lines == 1 ? " document" : " documents") << " listed";
  if (lines > kViewerLines) out << " (the viewer shows the first " << kViewerLines << ")";
  out << "\n";
  return 0;
}

}  // namespace quendal
