// Faults that tests can inject into the virtual DOS: a full disk, a read
// error partway through a file, a directory that cannot be written, no
// free handle, and a file that disappears between two opens. A machine
// whose MachineConfig::dosFaults points at one of these consults it on
// every file service; a null pointer (the default) changes nothing.
//
// Paths are canonical DOS paths as DosPath::Canonical() gives them
// ("\DOC.ANS", "\ART\PACK"; "\" is the root). The read error and the full
// disk concern files on the host; a mounted archive is read from memory
// and cannot be written anyway.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace pc {

struct DosFaults {
  // Creating a file fails as on a disk whose directory has no free entry:
  // access denied, and nothing is made.
  bool createFails = false;
  // Bytes that still fit on the disk; a write beyond them is cut short, as
  // DOS reports a full disk. Negative: no limit.
  int64_t freeBytes = -1;
  // A read of readFaultFile that would reach the byte at readFaultAt fails
  // with a read fault; reads wholly before it succeed.
  std::string readFaultFile;
  uint32_t readFaultAt = 0;
  // Directories in which no file may be created or erased.
  std::set<std::string> readOnlyDirectories;
  // File handles that may be open at once (devices do not count);
  // negative: as many as the handle table holds.
  int handleLimit = -1;
  // This file is gone from the open numbered vanishOnOpen on (1 is the
  // first open): the host file is removed before that open, so it and
  // every later one find nothing. The program's own file is not removed
  // from the host; it only stops being found.
  std::string vanishingFile;
  int vanishOnOpen = 2;

  int opensOfVanishing = 0;  // kept by the DOS
};

}  // namespace pc
