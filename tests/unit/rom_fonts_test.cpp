// The ROM fonts on the screen: all 256 characters rendered on one screen,
// dot for dot against the font file rasterised here with FreeType itself,
// for every font and cell width; the half blocks; the ninth dot; and the
// console-font stand-in when a ROM font is missing.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bios/bios_data.h"
#include "platform/console/cp437.h"
#include "platform/host/png_snapshot.h"
#include "platform/host/rom_fonts.h"
#include "platform/machine.h"
#include "tools/console_font.h"

namespace {

using pc::Machine;
using pc::RgbImage;
using pc::RomFontId;

// One glyph as dots: dots[y][x], up to nine wide.
using Glyph = std::vector<std::vector<bool>>;

// A TrueType ROM font rasterised at its native size: one pixel is the
// font's cell height in units over the cell height in lines.
struct RasterFont {
  int width = 0;
  int height = 0;
  std::vector<Glyph> glyphs;       // by CP437 code
  std::set<int> inkOutsideCell;    // codes with dots beyond the cell
};

RasterFont Rasterise(const std::string& path, int width, int height) {
  RasterFont out;
  out.width = width;
  out.height = height;
  FT_Library library;
  EXPECT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
    ADD_FAILURE() << path << " cannot be read";
    FT_Done_FreeType(library);
    return out;
  }
  long unitsPerPixel = (face->ascender - face->descender) / height;
  int ascent = static_cast<int>(face->ascender / unitsPerPixel);
  EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(face->units_per_EM / unitsPerPixel)), 0);
  for (int code = 0; code < 256; ++code) {
    Glyph g(height, std::vector<bool>(width, false));
    FT_UInt index = FT_Get_Char_Index(face, pc::kCp437ToUnicode[code]);
    EXPECT_NE(index, 0u) << path << " has no glyph for " << code;
    EXPECT_EQ(FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_NO_HINTING), 0);
    const FT_Bitmap& b = face->glyph->bitmap;
    for (unsigned r = 0; r < b.rows; ++r)
      for (unsigned c = 0; c < b.width; ++c) {
        if (!(b.buffer[r * b.pitch + c / 8] & (0x80 >> (c % 8)))) continue;
        int y = ascent - face->glyph->bitmap_top + static_cast<int>(r);
        int x = face->glyph->bitmap_left + static_cast<int>(c);
        if (y < 0 || y >= height || x < 0 || x >= width)
          out.inkOutsideCell.insert(code);
        else
          g[y][x] = true;
      }
    out.glyphs.push_back(g);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return out;
}

constexpr const char* kRomFontDir = "/usr/share/fonts/pc";

// All 256 codes on one screen, white on black, code i in cell (i % 80, i / 80).
struct Screen {
  const char* what;
  pc::Adapter adapter;
  int dots;            // 0: the adapter's own
  int charHeight;
  int rows;
  RomFontId font;      // the font that must be used
  const char* file;    // and the file it comes from
  int fileWidth;       // the font's own cell, as the file has it
  int expectedDots;
};

const Screen kScreens[] = {
    {"VGA", pc::Adapter::Vga, 0, 16, 25, RomFontId::Vga9x16, "Px_IBM_VGA9.ttf", 9, 9},
    {"VGA at eight dots", pc::Adapter::Vga, 8, 16, 25, RomFontId::Vga8x16, "Px_IBM_VGA8.ttf", 8, 8},
    {"VGA 50 lines", pc::Adapter::Vga, 0, 8, 50, RomFontId::Cga8x8, "Px_IBM_CGA.ttf", 8, 9},
    {"EGA", pc::Adapter::Ega, 0, 14, 25, RomFontId::Ega8x14, "Px_IBM_EGA8.ttf", 8, 8},
    {"EGA 43 lines at nine dots", pc::Adapter::Ega, 9, 8, 43, RomFontId::Cga8x8, "Px_IBM_CGA.ttf", 8, 9},
    {"MDA", pc::Adapter::Mda, 0, 14, 25, RomFontId::Mda9x14, "Px_IBM_MDA.ttf", 9, 9},
    {"MDA at eight dots", pc::Adapter::Mda, 8, 14, 25, RomFontId::Mda9x14, "Px_IBM_MDA.ttf", 9, 8},
    {"CGA", pc::Adapter::Cga, 0, 8, 25, RomFontId::Cga8x8, "Px_IBM_CGA.ttf", 8, 8},
};

std::unique_ptr<Machine> MakeScreen(const Screen& s) {
  pc::MachineConfig config;
  config.adapter = s.adapter;
  config.textDots = s.dots;
  auto m = std::make_unique<Machine>(config);
  bool mono = s.adapter == pc::Adapter::Mda;
  m->WriteByte(pc::kBdaVideoMode, mono ? 0x07 : 0x03);
  m->WriteWord(pc::kBdaColumns, 80);
  m->WriteByte(pc::kBdaRowsMinusOne, static_cast<uint8_t>(s.rows - 1));
  m->WriteWord(pc::kBdaCharHeight, static_cast<uint16_t>(s.charHeight));
  m->WriteWord(pc::kBdaCursorShape, pc::kCursorHiddenBit);
  m->WriteWord(pc::kBdaPageStart, 0);
  const uint32_t base = mono ? 0xB0000 : pc::kTextBase;
  for (int i = 0; i < 80 * s.rows; ++i) {
    m->WriteByte(base + 2 * i, i < 256 ? static_cast<uint8_t>(i) : ' ');
    m->WriteByte(base + 2 * i + 1, 0x0F);
  }
  return m;
}

bool Lit(const RgbImage& image, int x, int y) {
  const uint8_t* p = image.pixels.data() + 3 * (static_cast<size_t>(y) * image.width + x);
  return p[0] | p[1] | p[2];
}

// Every glyph of every font, as the screen shows it, is the font file's own:
// the eight dots of the ROM, and the ninth as the file has it (nine-dot
// fonts) or as the adapter makes it (eight-dot fonts in nine-dot cells).
TEST(RomFonts, EveryGlyphOnTheScreenIsTheFontFilesOwn) {
  for (const Screen& s : kScreens) {
    SCOPED_TRACE(s.what);
    const pc::RomFont& font = pc::RomFontOf(s.font);
    ASSERT_TRUE(font.fromRom) << font.name << " came from " << font.source << ", not a ROM font (fonts-pc)";
    std::unique_ptr<Machine> m = MakeScreen(s);
    EXPECT_EQ(&pc::TextFontOf(*m), &font);
    ASSERT_EQ(pc::TextDotsOf(m->config), s.expectedDots);
    RgbImage image;
    pc::RenderScreen(*m, image);
    ASSERT_EQ(image.width, 80 * s.expectedDots);
    ASSERT_GE(image.height, s.rows * font.height);

    RasterFont file = Rasterise(std::string(kRomFontDir) + "/" + s.file, s.fileWidth, font.height);
    ASSERT_EQ(file.glyphs.size(), 256u);
    int wrong = 0;
    for (int code = 0; code < 256; ++code) {
      int x0 = (code % 80) * s.expectedDots, y0 = (code / 80) * font.height;
      for (int y = 0; y < font.height; ++y)
        for (int x = 0; x < s.expectedDots; ++x) {
          bool want = x < s.fileWidth ? file.glyphs[code][y][x] : pc::RepeatsEighthDot(code) && file.glyphs[code][y][7];
          if (Lit(image, x0 + x, y0 + y) != want && wrong++ < 5)
            ADD_FAILURE() << "code " << std::hex << code << " dot " << std::dec << x << "," << y;
        }
    }
    EXPECT_EQ(wrong, 0);
    // The only conversion fault: a stray dot above the monochrome adapter's
    // Y, one line over the top of its 14-line cell, where no ROM has room.
    std::set<int> expectedOutside;
    if (s.font == RomFontId::Mda9x14) expectedOutside = {'Y'};
    EXPECT_EQ(file.inkOutsideCell, expectedOutside);
  }
}

// The half blocks share the cell between them: every line is in one of
// them and none in both, as block art needs to show no seam. (The VGA's
// upper half is lines 0-6, its lower half 7-15, as its ROM has them.)
TEST(RomFonts, HalfBlocksCoverTheCellWithoutGapOrOverlap) {
  for (const pc::RomFont& font : pc::kRomFonts) {
    SCOPED_TRACE(font.name);
    const uint8_t* lower = font.Glyph(0xDC);
    const uint8_t* upper = font.Glyph(0xDF);
    for (int y = 0; y < font.height; ++y) {
      EXPECT_TRUE((lower[y] == 0xFF && upper[y] == 0) || (lower[y] == 0 && upper[y] == 0xFF)) << "line " << y;
    }
    EXPECT_EQ(upper[0], 0xFF);
    EXPECT_EQ(lower[font.height - 1], 0xFF);
  }
}

// A nine-dot cell repeats the eighth dot for C0h-DFh only: the box lines
// and blocks join, a letter's ninth dot is background.
TEST(RomFonts, NinthDotRepeatsTheEighthForLineDrawingOnly) {
  std::unique_ptr<Machine> m = MakeScreen(kScreens[0]);
  RgbImage image;
  pc::RenderScreen(*m, image);
  std::vector<int> repeatedLines(256);
  for (int code = 0; code < 256; ++code) {
    int x0 = (code % 80) * 9, y0 = (code / 80) * 16;
    for (int y = 0; y < 16; ++y) {
      bool eighth = Lit(image, x0 + 7, y0 + y), ninth = Lit(image, x0 + 8, y0 + y);
      EXPECT_EQ(ninth, code >= 0xC0 && code <= 0xDF && eighth) << "code " << code << " line " << y;
      repeatedLines[code] += ninth;
    }
  }
  EXPECT_EQ(repeatedLines[0xDB], 16) << "the full block";
  EXPECT_EQ(repeatedLines[0xC4], 1) << "the horizontal line";
  EXPECT_EQ(repeatedLines[0xB0], 0) << "a shade outside the range";
}

// Without the ROM font file the build takes the console font of the same
// height and says so in one line; the table it writes says so too.
TEST(RomFonts, AMissingRomFontIsReplacedByTheConsoleFontWithOneLine) {
  namespace fs = std::filesystem;
  const fs::path generator = fs::path(NERITH_BINARY_DIR) / "tools" / "rom_font_gen";
  ASSERT_TRUE(fs::exists(generator)) << generator;
  const fs::path dir = fs::path(::testing::TempDir()) / ("rom_font_gen_test-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "rom");
  // Every ROM font but the EGA's.
  for (const char* file : {"Px_IBM_VGA8.ttf", "Px_IBM_VGA9.ttf", "Px_IBM_MDA.ttf", "Px_IBM_CGA.ttf"})
    fs::copy_file(fs::path(kRomFontDir) / file, dir / "rom" / file);
  const fs::path table = dir / "table.cpp", log = dir / "log";
  std::string command = generator.string() + " " + table.string() + " " + (dir / "rom").string() + " " +
                        pc::kConsoleFontDir + " >" + log.string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream logFile(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(logFile, line);)
    if (line.find("Px_IBM_EGA8.ttf") != std::string::npos) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("fonts-pc"), std::string::npos) << lines[0];
  std::stringstream text;
  text << std::ifstream(table).rdbuf();
  EXPECT_NE(text.str().find("{\"EGA 8x14\", 14, 8, false, \"" + std::string(pc::kConsoleFontDir)),
            std::string::npos);
  EXPECT_NE(text.str().find("{\"VGA 9x16\", 16, 9, true, "), std::string::npos);

  // With neither, the build fails rather than draw blanks.
  fs::remove_all(dir / "rom");
  command = generator.string() + " " + table.string() + "2 /nonexistent /nonexistent >" + log.string() + " 2>&1";
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_FALSE(fs::exists(table.string() + "2"));
  fs::remove_all(dir);
}

}  // namespace
