// The machine's screen as a user sees it, as RGB pixels and as a PNG file.
//
// Text modes are drawn cell by cell with a VGA-style 8x16 font (8x8 when
// the screen has more than 25 rows), taken at run time from the console
// fonts of the host (PSF1/PSF2 with a Unicode table, looked up through the
// CP437 table). Colours come from the DAC through the default attribute
// palette on a VGA, from the fixed 16-colour palette elsewhere. Attribute
// bit 7 is blink or bright background as the adapter is set; blinking text
// and the cursor are drawn in their visible phase, a hidden cursor not at
// all, a blanked display as black. Mode 13h is drawn in the DAC's colours.
//
// The renderer fills an RGB buffer first so that a window back-end can show
// the same pixels; the PNG is one encoding of that buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace pc {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // red, green, blue; row after row from the top
};

// The 256 CP437 glyphs of one cell size, eight pixels wide: bit 7 of a row
// byte is the leftmost pixel.
struct CellFont {
  int height = 0;
  std::vector<uint8_t> rows;  // 256 x height bytes

  const uint8_t* Glyph(uint8_t code) const { return rows.data() + code * height; }
};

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

// The CP437 cell font of a height (8 or 16) from the fonts in a directory.
// Loaded once per directory and height, then reused.
const CellFont* CellFontFor(int height, std::string& error, const std::string& fontDir = kConsoleFontDir);

// The 16 text colours as RGB (48 bytes) the way the machine shows them now.
void TextPalette(const Machine& machine, uint8_t palette[48]);

// The screen as a user sees it. False, with a reason, when no font could
// be loaded for a text mode.
bool RenderScreen(const Machine& machine, RgbImage& image, std::string* error = nullptr,
                  const std::string& fontDir = kConsoleFontDir);

// Which half of the blink cycles a live picture shows: off, blinking text
// is drawn in its background colour and the cursor is not drawn. Pictures
// for files show both on.
struct BlinkPhase {
  bool textOn = true;
  bool cursorOn = true;
};
bool RenderScreen(const Machine& machine, RgbImage& image, const BlinkPhase& phase, std::string* error = nullptr,
                  const std::string& fontDir = kConsoleFontDir);

// Everything RenderScreen draws the screen from, as bytes: the same bytes
// give the same picture. A live window compares them from frame to frame
// and renders again only when they changed. Mode 13h: the blanking, the
// DAC and the frame; text: the video part of the BIOS data area, the text
// colours, blink and blanking, the blink phase and the 32K text window.
void PictureInputs(const Machine& machine, const BlinkPhase& phase, std::vector<uint8_t>& inputs);

// A PNG file of an RGB image (8 bits a channel, no alpha).
std::vector<uint8_t> EncodePng(const RgbImage& image);

// Renders the screen and writes it as a PNG file.
bool WriteScreenPng(const Machine& machine, const std::string& path, std::string* error = nullptr);

}  // namespace pc
