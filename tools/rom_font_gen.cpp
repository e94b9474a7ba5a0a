// Writes the adapters' ROM fonts as a C++ table (platform/host/rom_fonts.h).
//
// Usage: rom_font_gen OUT.cpp ROM_FONT_DIR CONSOLE_FONT_DIR
//
// The glyphs come from the TrueType conversions of the PC ROM fonts in
// ROM_FONT_DIR (Debian package fonts-pc). Their outlines lie on a grid of
// whole pixels at their native size, so FreeType rasterising them there in
// monochrome, without hinting, gives back the ROM's dots. Each glyph is
// checked to be exactly its cell: advance as wide as the cell, every
// outline point on the pixel grid, no ink outside the cell (ink outside is
// left out, and named), and in a nine-dot font the ninth dot as the
// adapter draws it. A ROM font that is missing is replaced by the nearest
// console font of the same height (console-setup), with one line saying so.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console/cp437.h"
#include "platform/host/rom_fonts.h"
#include "tools/console_font.h"

namespace {

using pc::RomFontId;

struct RomFontFile {
  RomFontId id;
  const char* name;
  const char* file;
  const char* table;  // the array's name in the generated source
  int width;
  int height;
};

// In the order of RomFontId.
constexpr RomFontFile kFonts[pc::kRomFontCount] = {
    {RomFontId::Vga8x16, "VGA 8x16", "Px_IBM_VGA8.ttf", "kVga8x16", 8, 16},
    {RomFontId::Vga9x16, "VGA 9x16", "Px_IBM_VGA9.ttf", "kVga9x16", 9, 16},
    {RomFontId::Ega8x14, "EGA 8x14", "Px_IBM_EGA8.ttf", "kEga8x14", 8, 14},
    {RomFontId::Mda9x14, "MDA 9x14", "Px_IBM_MDA.ttf", "kMda9x14", 9, 14},
    {RomFontId::Cga8x8, "CGA 8x8", "Px_IBM_CGA.ttf", "kCga8x8", 8, 8},
};

std::string HexByte(int v, const char* format) {
  char text[8];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

std::string CodeName(int code) {
  char text[32];
  std::snprintf(text, sizeof text, "%02Xh (U+%04X)", code, static_cast<unsigned>(pc::kCp437ToUnicode[code]));
  return text;
}

// Rasterises the 256 CP437 glyphs of a TrueType ROM font into 8-dot rows.
// Notes name glyphs that are not exactly their cell; false only when the
// font cannot be used at all.
bool RasteriseRomFont(FT_Library library, const std::string& path, const RomFontFile& font, std::vector<uint8_t>& rows,
                      std::vector<std::string>& notes, std::string& error) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
    error = path + ": not a font FreeType can read";
    return false;
  }
  struct Closer {
    FT_Face face;
    ~Closer() { FT_Done_Face(face); }
  } closer{face};
  const std::string file = std::filesystem::path(path).filename().string();
  // The cell's height in font units is ascender to descender; one pixel is
  // that over the height in lines, and the native size is the em in pixels.
  const long cellUnits = face->ascender - face->descender;
  if (cellUnits <= 0 || cellUnits % font.height != 0 || face->units_per_EM % (cellUnits / font.height) != 0) {
    error = path + ": its cell is not " + std::to_string(font.height) + " whole pixels tall";
    return false;
  }
  const long unitsPerPixel = cellUnits / font.height;
  const int pixelsPerEm = static_cast<int>(face->units_per_EM / unitsPerPixel);
  const int ascent = static_cast<int>(face->ascender / unitsPerPixel);
  if (FT_Set_Pixel_Sizes(face, 0, pixelsPerEm) != 0) {
    error = path + ": cannot be set to " + std::to_string(pixelsPerEm) + " pixels";
    return false;
  }
  rows.assign(256 * static_cast<size_t>(font.height), 0);
  for (int code = 0; code < 256; ++code) {
    FT_UInt glyph = FT_Get_Char_Index(face, pc::kCp437ToUnicode[code]);
    if (glyph == 0) {
      error = path + ": no glyph for " + CodeName(code);
      return false;
    }
    // The outline in font units: as wide as the cell, on the pixel grid.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0) {
      error = path + ": glyph " + CodeName(code) + " cannot be loaded";
      return false;
    }
    const FT_GlyphSlot slot = face->glyph;
    if (slot->advance.x != font.width * unitsPerPixel)
      notes.push_back(file + ": glyph " + CodeName(code) + " is not " + std::to_string(font.width) + " dots wide");
    bool onGrid = true;
    for (int i = 0; i < slot->outline.n_points; ++i)
      onGrid = onGrid && slot->outline.points[i].x % unitsPerPixel == 0 && slot->outline.points[i].y % unitsPerPixel == 0;
    if (!onGrid) notes.push_back(file + ": glyph " + CodeName(code) + " has outline points between pixels");

    if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_NO_HINTING) != 0 ||
        (slot->bitmap.rows > 0 && slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO)) {
      error = path + ": glyph " + CodeName(code) + " cannot be rasterised in monochrome";
      return false;
    }
    uint8_t* target = rows.data() + code * font.height;
    int outside = 0;
    bool ninthWrong = false;
    for (unsigned r = 0; r < slot->bitmap.rows; ++r) {
      const int y = ascent - slot->bitmap_top + static_cast<int>(r);
      const uint8_t* line = slot->bitmap.buffer + static_cast<ptrdiff_t>(r) * slot->bitmap.pitch;
      for (unsigned c = 0; c < slot->bitmap.width; ++c) {
        if (!(line[c / 8] & (0x80 >> (c % 8)))) continue;
        const int x = slot->bitmap_left + static_cast<int>(c);
        if (y < 0 || y >= font.height || x < 0 || x >= font.width) {
          ++outside;
        } else if (x < 8) {
          target[y] |= static_cast<uint8_t>(0x80 >> x);
        }
      }
    }
    // The ninth dot, where the font has one, must be what the adapter draws.
    if (font.width == 9) {
      for (unsigned r = 0; r < slot->bitmap.rows; ++r) {
        const int y = ascent - slot->bitmap_top + static_cast<int>(r);
        if (y < 0 || y >= font.height) continue;
        const int c = 8 - slot->bitmap_left;
        const uint8_t* line = slot->bitmap.buffer + static_cast<ptrdiff_t>(r) * slot->bitmap.pitch;
        bool ninth = c >= 0 && c < static_cast<int>(slot->bitmap.width) && (line[c / 8] & (0x80 >> (c % 8)));
        bool drawn = pc::RepeatsEighthDot(static_cast<uint8_t>(code)) && (target[y] & 0x01);
        ninthWrong = ninthWrong || ninth != drawn;
      }
    }
    if (outside > 0)
      notes.push_back(file + ": glyph " + CodeName(code) + " has " + std::to_string(outside) +
                      " dot(s) outside its " + std::to_string(font.width) + "x" + std::to_string(font.height) +
                      " cell, left out");
    if (ninthWrong)
      notes.push_back(file + ": glyph " + CodeName(code) + "'s ninth dot is not the adapter's; the adapter's is drawn");
  }
  return true;
}

void WriteTable(std::ostream& out, const RomFontFile& font, const std::vector<uint8_t>& rows) {
  out << "const uint8_t " << font.table << "[256 * " << font.height << "] = {";
  for (int code = 0; code < 256; ++code) {
    out << "\n    ";
    for (int y = 0; y < font.height; ++y) out << HexByte(rows[code * font.height + y], "0x%02X,");
    out << "  // " << HexByte(code, "%02Xh");
  }
  out << "\n};\n\n";
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: rom_font_gen OUT.cpp ROM_FONT_DIR CONSOLE_FONT_DIR\n");
    return 2;
  }
  const std::string outPath = argv[1], romDir = argv[2], consoleDir = argv[3];
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    std::fprintf(stderr, "rom_font_gen: FreeType cannot start\n");
    return 1;
  }
  std::ostringstream body;
  std::ostringstream entries;
  bool ok = true;
  for (const RomFontFile& font : kFonts) {
    std::vector<uint8_t> rows;
    std::vector<std::string> notes;
    std::string error, source = romDir + "/" + font.file;
    bool fromRom = std::filesystem::exists(source);
    if (fromRom && !RasteriseRomFont(library, source, font, rows, notes, error)) {
      std::fprintf(stderr, "rom_font_gen: %s\n", error.c_str());
      fromRom = false;
    }
    if (!fromRom) {
      std::string consoleError;
      if (!pc::ConsoleCellFont(font.height, consoleDir, rows, source, consoleError)) {
        std::fprintf(stderr, "rom_font_gen: no %s font: %s is missing (Debian package fonts-pc), and %s\n", font.name,
                     font.file, consoleError.c_str());
        ok = false;
        continue;
      }
      std::printf("rom_font_gen: %s is missing (Debian package fonts-pc): the %s glyphs are the console font's\n",
                  font.file, font.name);
    }
    for (const std::string& note : notes) std::printf("rom_font_gen: %s\n", note.c_str());
    WriteTable(body, font, rows);
    entries << "    {" << Quoted(font.name) << ", " << font.height << ", " << font.width << ", "
            << (fromRom ? "true" : "false") << ", " << Quoted(source) << ", " << font.table << "},\n";
  }
  FT_Done_FreeType(library);
  if (!ok) return 1;

  // Written beside and then renamed, so that a failed run leaves no half table.
  const std::string temporary = outPath + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "// Generated by rom_font_gen from the fonts named below; do not edit.\n"
        << "#include \"platform/host/rom_fonts.h\"\n\nnamespace pc {\n\nnamespace {\n\n"
        << body.str() << "}  // namespace\n\nconst RomFont kRomFonts[kRomFontCount] = {\n"
        << entries.str() << "};\n\n}  // namespace pc\n";
    if (!out) {
      std::fprintf(stderr, "rom_font_gen: %s cannot be written\n", temporary.c_str());
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, outPath, ec);
  if (ec) {
    std::fprintf(stderr, "rom_font_gen: %s cannot be written: %s\n", outPath.c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
