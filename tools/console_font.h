// The host's console fonts (PSF1/PSF2, as console-setup ships them), read
// at build time only where a ROM font is missing: a VGA-style face whose
// glyphs are looked up through their Unicode table by the CP437 code page.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pc {

// Where the console fonts are looked for.
constexpr const char* kConsoleFontDir = "/usr/share/consolefonts";

// A PSF1 or PSF2 font (gzip-compressed or plain) with its Unicode table.
struct PsfFont {
  int width = 0;
  int height = 0;
  int glyphCount = 0;
  int bytesPerGlyph = 0;
  std::vector<uint8_t> glyphs;
  std::vector<std::pair<char32_t, int>> unicode;  // code point, glyph; sorted

  // The glyph of a code point, or -1 when the table has none.
  int GlyphOf(char32_t codePoint) const;
};

bool ParsePsf(const std::vector<uint8_t>& data, PsfFont& font, std::string& error);
bool LoadPsf(const std::string& path, PsfFont& font, std::string& error);

// The 256 CP437 glyphs of an 8-pixel-wide console font `height` lines
// tall (8, 14 or 16), one byte a line with bit 7 the leftmost pixel, and
// the files they came from. False, with the reason, when the directory
// has no such font.
bool ConsoleCellFont(int height, const std::string& dir, std::vector<uint8_t>& rows, std::string& source,
                     std::string& error);

}  // namespace pc
