// The catalogue QUENDAL.DAT: one line per document, "name;author;title;".
#include "platform/console/console.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "viewer/quendal.h"

namespace quendal {

namespace {

constexpr const char* kCatalogueName = "QUENDAL.DAT";
constexpr size_t kLineLength = 80;

// Appends the characters from `pos` up to the next semicolon, keeping what
// fits, and steps over the semicolon. A line with fewer than three
// semicolons ends its remaining fields at the line's end: the format asks
// for all three, and reading on would mean reading past the line.
template <size_t N>
void ScanField(const pc::ShortString<kLineLength>& line, size_t& pos, pc::ShortString<N>& field) {
  while (pos < line.length && line.chars[pos] != ';') field.Append(line.chars[pos++]);
  if (pos < line.length) ++pos;
}

}  // namespace

void LoadCatalogue() {
  for (CatalogueEntry& e : viewer.entries) e = CatalogueEntry{};

  pc::TextFile file;
  pc::AssignText(file, kCatalogueName);
  pc::SetIoChecking(false);
  pc::ResetText(file);
  pc::SetIoChecking(true);
  if (pc::IoResult() != 0) {
    pc::ClearScreen();
    pc::SetTextColor(15);
    pc::WriteLine("Error Reading QUENDAL.DAT");
    ShowCursor();
    pc::EndProgram(1);
  }

  uint16_t count = 0;
  while (!pc::EndOfText(file)) {
    pc::ShortString<kLineLength> line;
    pc::ReadTextLine(file, line);
    // The table holds 256 entries; further lines are read and ignored.
    if (count >= kCatalogueCapacity) continue;
    CatalogueEntry& entry = viewer.entries[count];
    size_t pos = 0;
    ScanField(line, pos, entry.name);
    ScanField(line, pos, entry.author);
    ScanField(line, pos, entry.title);
    ++count;
  }
  pc::CloseText(file);

  viewer.entryCount = count;
  // With no lines at all there is no last entry; lastIndex stays 0 and the
  // menu looks at entryCount.
  viewer.lastIndex = static_cast<uint8_t>(count == 0 ? 0 : count - 1);
}

}  // namespace quendal
