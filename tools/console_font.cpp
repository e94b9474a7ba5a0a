#include "tools/console_font.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/console/cp437.h"

namespace pc {

namespace {

constexpr int kCellWidth = 8;
constexpr uint16_t kPsf1Magic = 0x0436;
constexpr uint32_t kPsf2Magic = 0x864AB572;
constexpr uint8_t kPsf1Has512 = 0x01;
constexpr uint8_t kPsf1HasTable = 0x02;
constexpr uint32_t kPsf2HasTable = 0x01;

// The console fonts that hold the VGA face with the most CP437 glyphs, in
// the order they are searched. No single file has them all: each later file
// fills glyphs that the earlier ones lack. The first one must be the one
// with true double-line box pieces and solid triangles; the second maps
// those to single lines and arrows and is only asked for a few accented
// letters.
std::vector<std::string> FontFilesFor(int height) {
  std::string h = std::to_string(height);
  return {"FullGreek-VGA" + h + ".psf.gz", "Uni2-VGA" + h + ".psf.gz"};
}

// Console fonts name a few CP437 symbols by a neighbouring code point.
char32_t AlternateOf(char32_t c) {
  switch (c) {
    case 0x25BA: return 0x25B6;  // right-pointing pointer / triangle
    case 0x25C4: return 0x25C0;  // left-pointing pointer / triangle
    case 0x00A0: return 0x0020;  // no-break space
    default: return 0;
  }
}

uint32_t ReadLe32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

bool ReadGzipFile(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) {
    error = path + ": cannot be opened";
    return false;
  }
  data.clear();
  uint8_t buffer[16384];
  int n;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) data.insert(data.end(), buffer, buffer + n);
  bool ok = n == 0;
  gzclose(file);
  if (!ok) error = path + ": cannot be read";
  return ok;
}

// Halves a 16-row glyph for the 8-row font: a pixel is set when either of
// its two source rows has it, so thin strokes survive.
void HalveGlyph(const uint8_t* tall, uint8_t* shortGlyph) {
  for (int r = 0; r < 8; ++r) shortGlyph[r] = static_cast<uint8_t>(tall[2 * r] | tall[2 * r + 1]);
}

}  // namespace

int PsfFont::GlyphOf(char32_t codePoint) const {
  auto it = std::lower_bound(unicode.begin(), unicode.end(), std::make_pair(codePoint, -1));
  return it != unicode.end() && it->first == codePoint ? it->second : -1;
}

bool ParsePsf(const std::vector<uint8_t>& data, PsfFont& font, std::string& error) {
  font = PsfFont{};
  size_t tableAt = 0;
  bool hasTable = false;
  bool wide = false;  // PSF1 tables are 16-bit code points, PSF2 tables UTF-8
  if (data.size() >= 4 && (data[0] | (data[1] << 8)) == kPsf1Magic) {
    font.width = 8;
    font.height = data[3];
    font.bytesPerGlyph = font.height;
    font.glyphCount = (data[2] & kPsf1Has512) ? 512 : 256;
    hasTable = data[2] & kPsf1HasTable;
    wide = true;
    tableAt = 4 + static_cast<size_t>(font.glyphCount) * font.bytesPerGlyph;
    font.glyphs.assign(data.begin() + 4, data.begin() + std::min(tableAt, data.size()));
  } else if (data.size() >= 32 && ReadLe32(data.data()) == kPsf2Magic) {
    uint32_t headerSize = ReadLe32(&data[8]);
    uint32_t flags = ReadLe32(&data[12]);
    uint32_t count = ReadLe32(&data[16]);
    uint32_t bytes = ReadLe32(&data[20]);
    font.height = static_cast<int>(ReadLe32(&data[24]));
    font.width = static_cast<int>(ReadLe32(&data[28]));
    if (count == 0 || count > 65536 || bytes == 0 || bytes > 4096 || headerSize < 32) {
      error = "unreasonable PSF2 header";
      return false;
    }
    font.glyphCount = static_cast<int>(count);
    font.bytesPerGlyph = static_cast<int>(bytes);
    hasTable = flags & kPsf2HasTable;
    tableAt = headerSize + static_cast<size_t>(count) * bytes;
    if (headerSize <= data.size()) font.glyphs.assign(data.begin() + headerSize, data.begin() + std::min(tableAt, data.size()));
  } else {
    error = "not a PSF font";
    return false;
  }
  if (tableAt > data.size() || font.height <= 0 || font.width <= 0) {
    error = "truncated PSF font";
    return false;
  }
  if (font.bytesPerGlyph < font.height * ((font.width + 7) / 8)) {
    error = "PSF glyph size does not fit its width and height";
    return false;
  }

  // The Unicode table: for each glyph its code points, then a terminator;
  // a sequence marker starts combined sequences, which are skipped.
  int glyph = 0;
  bool inSequence = false;
  size_t i = tableAt;
  while (hasTable && glyph < font.glyphCount && i < data.size()) {
    char32_t c;
    if (wide) {
      if (i + 1 >= data.size()) break;
      uint16_t u = static_cast<uint16_t>(data[i] | (data[i + 1] << 8));
      i += 2;
      if (u == 0xFFFF) { ++glyph; inSequence = false; continue; }
      if (u == 0xFFFE) { inSequence = true; continue; }
      c = u;
    } else {
      uint8_t lead = data[i];
      if (lead == 0xFF) { ++glyph; inSequence = false; ++i; continue; }
      if (lead == 0xFE) { inSequence = true; ++i; continue; }
      int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
      if (extra < 0 || i + extra >= data.size()) {
        error = "malformed UTF-8 in the PSF2 Unicode table";
        return false;
      }
      c = extra == 0 ? lead : lead & (0x3F >> extra);
      for (int k = 1; k <= extra; ++k) c = (c << 6) | (data[i + k] & 0x3F);
      i += extra + 1;
    }
    if (!inSequence) font.unicode.emplace_back(c, glyph);
  }
  std::sort(font.unicode.begin(), font.unicode.end());
  // The first glyph listed for a code point wins.
  font.unicode.erase(std::unique(font.unicode.begin(), font.unicode.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     font.unicode.end());
  return true;
}

bool LoadPsf(const std::string& path, PsfFont& font, std::string& error) {
  std::vector<uint8_t> data;
  if (!ReadGzipFile(path, data, error)) return false;
  if (!ParsePsf(data, font, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool ConsoleCellFont(int height, const std::string& dir, std::vector<uint8_t>& rows, std::string& source,
                     std::string& error) {
  std::vector<PsfFont> sources;
  source.clear();
  for (const std::string& name : FontFilesFor(height)) {
    PsfFont font;
    std::string why;
    if (!LoadPsf(dir + "/" + name, font, why)) continue;
    if (font.width != kCellWidth || font.height != height) continue;
    sources.push_back(std::move(font));
    source += (source.empty() ? "" : " + ") + dir + "/" + name;
  }
  if (sources.empty()) {
    error = "no " + std::to_string(kCellWidth) + "x" + std::to_string(height) + " console font in " + dir +
            " (Debian package console-setup-linux)";
    return false;
  }
  // The 8-row font borrows the glyphs it lacks from the 16-row one.
  std::vector<uint8_t> tall;
  if (height == 8) {
    std::string ignoredSource, ignoredError;
    if (!ConsoleCellFont(16, dir, tall, ignoredSource, ignoredError)) tall.clear();
  }
  rows.assign(256 * static_cast<size_t>(height), 0);
  for (int code = 0; code < 256; ++code) {
    uint8_t* target = rows.data() + code * height;
    char32_t c = kCp437ToUnicode[code];
    bool found = false;
    for (char32_t want : {c, AlternateOf(c)}) {
      if (want == 0 || found) continue;
      for (const PsfFont& font : sources) {
        int g = font.GlyphOf(want);
        if (g < 0) continue;
        std::memcpy(target, font.glyphs.data() + static_cast<size_t>(g) * font.bytesPerGlyph, height);
        found = true;
        break;
      }
    }
    if (!found && !tall.empty()) HalveGlyph(tall.data() + code * 16, target);
    // A glyph that no font has stays blank.
  }
  return true;
}

}  // namespace pc
