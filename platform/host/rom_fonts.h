// The character generator fonts of the display adapters: the 256 glyphs of
// each ROM font as its adapter's character generator holds them, eight
// dots a line with bit 7 the leftmost dot.
//
// The table is made at build time (tools/rom_font_gen.cpp) from TrueType
// conversions of the ROM fonts, rasterised dot for dot at their native
// size; the program itself reads no font file. Nine-dot adapters draw a
// ninth dot after the eight from the glyph: for the line-drawing characters
// C0h-DFh it repeats the eighth, so horizontal lines and blocks join; for
// every other character it is background.
#pragma once

#include <cstdint>

namespace pc {

enum class RomFontId : uint8_t {
  Vga8x16,  // VGA text with eight-dot cells
  Vga9x16,  // VGA text with nine-dot cells: a few glyphs are the VGA's nine-dot forms
  Ega8x14,  // EGA text, and a VGA given the 14-line font
  Mda9x14,  // monochrome adapter
  Cga8x8,   // CGA text, and the 43- and 50-line views of the EGA and VGA
};
constexpr int kRomFontCount = 5;

struct RomFont {
  const char* name;     // "VGA 8x16", ...
  int height;           // lines a glyph
  int nativeDots;       // 8 or 9: the cell width the adapter drew the font in
  bool fromRom;         // false: a console font stood in for a missing ROM font
  const char* source;   // the font file(s) the glyphs were taken from
  const uint8_t* rows;  // 256 x height bytes

  const uint8_t* Glyph(uint8_t code) const { return rows + code * height; }
};

extern const RomFont kRomFonts[kRomFontCount];

inline const RomFont& RomFontOf(RomFontId id) { return kRomFonts[static_cast<int>(id)]; }

// The line-drawing range whose ninth dot repeats the eighth.
constexpr uint8_t kLineGraphicsFirst = 0xC0;
constexpr uint8_t kLineGraphicsLast = 0xDF;
constexpr bool RepeatsEighthDot(uint8_t code) { return code >= kLineGraphicsFirst && code <= kLineGraphicsLast; }

}  // namespace pc
