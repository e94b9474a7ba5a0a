// --pc-write-catalogue: writes the catalogue that a drive without a
// QUENDAL.DAT shows (one line for each text or ANSI file) to a host file,
// so that a user can edit it and put it into the pack.
#pragma once

#include <ostream>
#include <string>

#include "platform/machine.h"

namespace quendal {

// Writes the catalogue of the drive `config` mounts to `path`, which must
// not exist yet (an edited catalogue is never written over). Gives the exit
// code: 0 written, 1 the drive has no text files, 2 the drive cannot be
// mounted, 73 the file cannot be written. Messages go to `out` (what was
// written) and `errors`, each line after `prefix`.
int WriteDriveCatalogue(const pc::MachineConfig& config, const std::string& path, std::ostream& out, std::ostream& errors,
                        const std::string& prefix);

}  // namespace quendal
