// Short names: the 8.3 name under which DOS shows each entry of a host
// directory or an archive folder.
//
// A host name that is already a valid 8.3 name is shown as itself (in upper
// case), unless it holds UTF-8 characters. Any other name gets an alias of the usual form: up to six
// characters of its base, "~" and a number, and up to three of its last
// extension ("we-BlockDaniels.ans" is WE-BLO~1.ANS). The numbers are handed
// out in the byte order of the host names, skipping every name already in
// use, so one directory listing always gives the same aliases and no two
// entries share a name.
#pragma once

#include <string>
#include <vector>

namespace pc {

// The DOS names of `hostNames`, in the same order. When several host names
// have the same 8.3 form ("a.txt" and "A.TXT"), the one spelt exactly as
// that form keeps it, else the first in byte order; the others get aliases.
std::vector<std::string> AssignShortNames(const std::vector<std::string>& hostNames);

}  // namespace pc
