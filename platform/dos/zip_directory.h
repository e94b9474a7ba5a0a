// The layout of a ZIP archive read from its end record and its central
// directory, before any library takes the archive in: how many entries it
// claims (checked against the limit before the directory is read), and
// where each entry's data lies, so that entries sharing their data can be
// refused. The directory is read entry by entry, never held whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

struct ZipEntrySpan {
  uint64_t start = 0;  // the entry's local header
  uint64_t end = 0;    // just past its compressed data
};

struct ZipLayout {
  uint64_t entryCount = 0;
  std::vector<ZipEntrySpan> spans;  // in directory order, as the library indexes them
};

// Reads the end record only: false, with `error` saying why, when the file
// is no ZIP archive, is damaged there, or claims more than `maxEntries`
// entries.
bool ReadZipEnd(const std::string& path, uint64_t maxEntries, ZipLayout& layout, std::string& error);

// The end record and then every central directory entry and local header.
// False, with `error`, as ReadZipEnd, or when an entry's sizes are cut
// short or need a ZIP64 record that is not there.
bool ReadZipLayout(const std::string& path, uint64_t maxEntries, ZipLayout& layout, std::string& error);

// For each entry, whether its data overlap those of an entry that starts
// before it (or at the same place, earlier in the directory).
std::vector<bool> OverlappingEntries(const std::vector<ZipEntrySpan>& spans);

}  // namespace pc
