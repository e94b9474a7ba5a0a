// The catalogue of an art pack that brings none: one "NAME;AUTHOR;TITLE;"
// line for each text or ANSI file, with the title and author of the
// file's SAUCE record, or its name where it has none.
//
// SAUCE is the 128-byte record that art tools put at the very end of a
// file, after the 1Ah that ends the text (and after an optional block of
// comment lines). Its fields are code page 437, padded with spaces:
//
//   offset  size  field
//        0     5  "SAUCE"
//        5     2  version "00"
//        7    35  title
//       42    20  author
//       62    20  group
//      104     1  number of 64-byte comment lines before the record
//                 (preceded by the 5 bytes "COMNT")
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/drive_overlay.h"
#include "platform/machine.h"

namespace quendal {

using pc::RootFileSample;

// The catalogue's name in the root of the drive.
constexpr std::string_view kCatalogueFileName = "QUENDAL.DAT";

constexpr size_t kSauceRecordBytes = pc::kSampleTailBytes;
// How much of the start of a file decides whether it is text.
constexpr size_t kPackSampleBytes = pc::kSampleHeadBytes;

// The lengths to which the catalogue reader cuts its three fields.
constexpr size_t kCatalogueNameLength = 12;
constexpr size_t kCatalogueAuthorLength = 30;
constexpr size_t kCatalogueTitleLength = 30;

struct SauceRecord {
  std::string title;   // trailing spaces (and what follows a NUL) removed
  std::string author;
  std::string group;
  uint8_t commentLines = 0;
};

// Reads the record from the last 128 bytes of a file; false when they are
// no SAUCE record.
bool ReadSauce(std::string_view last128, SauceRecord& record);

// What the catalogue needs of one file.
using PackFile = RootFileSample;

// Whether the file is something the viewer can show: text, with or
// without ANSI sequences, judged by its bytes (the part before the SAUCE
// record), whatever its name.
bool IsTextDocument(const PackFile& file);

// The catalogue line of a text file ("WE-BLO~1.ANS;Author;Title;\r\n").
std::string PackCatalogueLine(const PackFile& file);

// The whole catalogue: a line for each text file, in the order of the DOS
// names; "" when there is none.
std::string MakePackCatalogue(std::vector<PackFile> files);

// QUENDAL.DAT made from the root's files, for a drive without one.
pc::DriveOverlay CatalogueOverlay();

// Before the viewer starts: a drive where QUENDAL.DAT cannot be found,
// neither its own nor a made one (no text or ANSI files), is said on the
// terminal with the viewer's exit code for a missing catalogue (1), rather
// than after the intro as a DOS error. With the made catalogue off the
// viewer runs and reports it as it would on DOS (0 here: go on).
int CheckDriveHasCatalogue(pc::Machine& machine, std::ostream& errors, const std::string& prefix);

}  // namespace quendal
