// The viewer's screen images: the cells that the menu, the capture and the
// pager rely on, and the generated tables against their art sources.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "tools/cell_art.h"
#include "viewer/quendal.h"

namespace {

struct ImageRef {
  const char* name;
  const uint8_t* bytes;
  int width;
  int height;
  const char* source;  // file under viewer/art/
};

const ImageRef kSplash{"SplashScreen", quendal::SplashScreen, 80, 25, "splash_screen.txt"};
const ImageRef kTitle{"TitlePanel", quendal::TitlePanel, 80, 8, "title_panel.txt"};
const ImageRef kMenu{"MenuPanel", quendal::MenuPanel, 80, 17, "menu_panel.txt"};
const ImageRef kHeader{"DocumentHeader", quendal::DocumentHeader, 80, 3, "document_header.txt"};
const ImageRef kFooter{"DocumentFooter", quendal::DocumentFooter, 80, 4, "document_footer.txt"};
const ImageRef kBanner{"ConvertingBanner", quendal::ConvertingBanner, 14, 1, "converting_banner.txt"};
const ImageRef kAllImages[] = {kSplash, kTitle, kMenu, kHeader, kFooter, kBanner};

// Rows and columns are 1-based, rows of the image itself.
uint8_t CharAt(const ImageRef& image, int row, int column) {
  return image.bytes[2 * ((row - 1) * image.width + column - 1)];
}
uint8_t AttrAt(const ImageRef& image, int row, int column) {
  return image.bytes[2 * ((row - 1) * image.width + column - 1) + 1];
}

// Cells that must hold exactly these characters in exactly this attribute.
// Text is in code page 437 bytes.
struct NamedCells {
  const ImageRef* image;
  int row;
  int column;
  std::string text;
  uint8_t attribute;
};

const std::string kDoubleTopRow = "\xD6" + std::string(78, '\xC4') + "\xB7";
const std::string kDoubleBottomRow = "\xD3" + std::string(78, '\xC4') + "\xBD";
const std::string kTrack(76, '\xFA');
const int kMenuRow = 8;  // a menu panel row is its screen row less 8

const NamedCells kNamedCells[] = {
    // Title panel: the small product name, the blank last row.
    {&kTitle, 3, 60, "Quendal", 0x08},
    {&kTitle, 8, 1, std::string(80, ' '), 0x0F},
    // Menu panel: the column heads and the line-mode digits.
    {&kMenu, 11 - kMenuRow, 4, "Filename", 0x71},
    {&kMenu, 11 - kMenuRow, 28, "Author", 0x71},
    {&kMenu, 11 - kMenuRow, 61, "Title", 0x71},
    {&kMenu, 22 - kMenuRow, 20, "25", 0x71},
    {&kMenu, 22 - kMenuRow, 27, "\xDB", 0x07},
    // Document header: the box and its name.
    {&kHeader, 1, 1, kDoubleTopRow, 0x7F},
    {&kHeader, 2, 1, "\xBA", 0x7F},
    {&kHeader, 2, 80, "\xBA", 0x78},
    {&kHeader, 2, 35, "QUENDAL v1.0", 0x74},
    {&kHeader, 3, 1, kDoubleBottomRow, 0x78},
    // Document footer: the key legends and the scroll track.
    {&kFooter, 1, 1, "\xDA", 0x7F},
    {&kFooter, 2, 5, "HOME", 0x71},
    {&kFooter, 2, 12, "GOTO TOP", 0x71},
    {&kFooter, 3, 5, "END", 0x71},
    {&kFooter, 3, 12, "GOTO END", 0x71},
    {&kFooter, 2, 30, "PgUp", 0x71},
    {&kFooter, 2, 37, "SCROLL UP", 0x71},
    {&kFooter, 3, 30, "PgDn", 0x71},
    {&kFooter, 3, 37, "SCROLL DOWN", 0x71},
    {&kFooter, 2, 62, "\x18", 0x71},
    {&kFooter, 2, 68, "MOVE   UP", 0x71},
    {&kFooter, 3, 62, "\x19", 0x71},
    {&kFooter, 3, 68, "MOVE DOWN", 0x71},
    {&kFooter, 4, 1, "\xC0\x10", 0x7F},
    {&kFooter, 4, 3, kTrack, 0x79},
    {&kFooter, 4, 79, "\x11\xD9", 0x78},
    // The converting banner.
    {&kBanner, 1, 1, "C", 0x07},
    {&kBanner, 1, 2, "onverting....", 0x08},
};

TEST(ScreenImages, NamedCellsHoldTheirTextAndColour) {
  for (const NamedCells& c : kNamedCells) {
    for (size_t i = 0; i < c.text.size(); ++i) {
      int column = c.column + static_cast<int>(i);
      SCOPED_TRACE(std::string(c.image->name) + " row " + std::to_string(c.row) + " column " +
                   std::to_string(column));
      EXPECT_EQ(CharAt(*c.image, c.row, column), static_cast<uint8_t>(c.text[i]));
      EXPECT_EQ(AttrAt(*c.image, c.row, column), c.attribute);
    }
  }
}

// The six legends are framed by vertical bars, light cyan above and cyan
// below, inside the footer's own box sides.
TEST(ScreenImages, FooterLegendFramesAreLightCyanAboveCyanBelow) {
  for (int column : {3, 10, 22, 28, 35, 50, 59, 66, 78}) {
    EXPECT_EQ(CharAt(kFooter, 2, column), 0xB3) << column;
    EXPECT_EQ(AttrAt(kFooter, 2, column), 0x7B) << column;
    EXPECT_EQ(CharAt(kFooter, 3, column), 0xB3) << column;
    EXPECT_EQ(AttrAt(kFooter, 3, column), 0x73) << column;
  }
  for (int row : {2, 3}) {
    EXPECT_EQ(CharAt(kFooter, row, 1), 0xB3);
    EXPECT_EQ(CharAt(kFooter, row, 80), 0xB3);
  }
}

// The key help line of the menu panel: its characters stand from column 8,
// and every one of them but the digits and the block is black, white or
// dark grey on light grey.
TEST(ScreenImages, KeyHelpLineReadsAsOneText) {
  const std::string help = "F1 - Lines (25) / \x18\xDB- Up / \x19 - Down / <ENTER> - View File";
  const int row = 22 - kMenuRow;
  for (size_t i = 0; i < help.size(); ++i) {
    int column = 8 + static_cast<int>(i);
    SCOPED_TRACE("column " + std::to_string(column));
    EXPECT_EQ(CharAt(kMenu, row, column), static_cast<uint8_t>(help[i]));
    if (column == 20 || column == 21 || column == 27) continue;
    uint8_t a = AttrAt(kMenu, row, column);
    EXPECT_TRUE(a == 0x70 || a == 0x7F || a == 0x78) << std::hex << int(a);
  }
}

// The list rows: box insides are dark grey spaces on light grey, except the
// cells where the right-hand art reaches into the title box, which the menu
// never clears.
bool IsDecoration(int screenRow, int column) {
  return (column == 79 && (screenRow == 14 || screenRow == 15 || screenRow == 17)) ||
         (screenRow == 18 && column >= 78) || (screenRow == 19 && column >= 70);
}

TEST(ScreenImages, ListRowsAreBlankInsideTheBoxesAndDecoratedWhereNamed) {
  struct Inside {
    int first, last;
  };
  const Inside insides[] = {{2, 13}, {17, 45}, {49, 79}};
  for (int screenRow = 13; screenRow <= 19; ++screenRow) {
    for (const Inside& box : insides) {
      for (int column = box.first; column <= box.last; ++column) {
        if (IsDecoration(screenRow, column)) continue;
        SCOPED_TRACE("row " + std::to_string(screenRow) + " column " + std::to_string(column));
        EXPECT_EQ(CharAt(kMenu, screenRow - kMenuRow, column), ' ');
        EXPECT_EQ(AttrAt(kMenu, screenRow - kMenuRow, column), 0x78);
      }
    }
    // The box edges stand between the insides.
    for (int column : {1, 14, 16, 46, 48, 80}) {
      if (IsDecoration(screenRow, column)) continue;
      EXPECT_NE(CharAt(kMenu, screenRow - kMenuRow, column), ' ') << "edge at row " << screenRow << " column " << column;
    }
  }
  for (int screenRow = 14; screenRow <= 19; ++screenRow) {
    for (int column = 49; column <= 80; ++column) {
      if (!IsDecoration(screenRow, column)) continue;
      bool plainInside = CharAt(kMenu, screenRow - kMenuRow, column) == ' ' &&
                         AttrAt(kMenu, screenRow - kMenuRow, column) == 0x78;
      EXPECT_FALSE(plainInside) << "decoration missing at row " << screenRow << " column " << column;
    }
  }
}

TEST(ScreenImages, TitleLogoUsesOnlyItsFourColours) {
  for (int row = 1; row <= 7; ++row) {
    for (int column = 1; column <= 80; ++column) {
      uint8_t a = AttrAt(kTitle, row, column);
      EXPECT_TRUE(a == 0x01 || a == 0x07 || a == 0x08 || a == 0x7F)
          << "row " << row << " column " << column << ": " << std::hex << int(a);
    }
  }
}

// Finds text on one row between two columns; returns its column or 0.
int FindOnRow(const ImageRef& image, int row, int first, int last, const std::string& text) {
  for (int column = first; column + static_cast<int>(text.size()) - 1 <= last; ++column) {
    bool match = true;
    for (size_t i = 0; i < text.size() && match; ++i)
      match = CharAt(image, row, column + static_cast<int>(i)) == static_cast<uint8_t>(text[i]);
    if (match) return column;
  }
  return 0;
}

TEST(ScreenImages, SplashBoxCarriesTheNamesOnLightGrey) {
  for (int row = 5; row <= 9; ++row)
    for (int column = 34; column <= 63; ++column)
      EXPECT_EQ(AttrAt(kSplash, row, column) >> 4, 7) << "row " << row << " column " << column;
  int nerithRow = 0, quendalRow = 0;
  for (int row = 6; row <= 8; ++row) {
    if (FindOnRow(kSplash, row, 35, 62, "Nerith")) nerithRow = row;
    if (FindOnRow(kSplash, row, 35, 62, "Quendal")) quendalRow = row;
  }
  EXPECT_NE(nerithRow, 0);
  EXPECT_NE(quendalRow, 0);
  // The credits line is the third inner row, and the signature is text on row 22.
  int creditsRow = 6 + 7 + 8 - nerithRow - quendalRow;
  int letters = 0;
  for (int column = 35; column <= 62; ++column) letters += std::isalpha(CharAt(kSplash, creditsRow, column)) != 0;
  EXPECT_GE(letters, 8);
  letters = 0;
  for (int column = 1; column <= 80; ++column) letters += std::isalpha(CharAt(kSplash, 22, column)) != 0;
  EXPECT_GE(letters, 5);
}

std::string ArtDir() {
#ifdef NERITH_VIEWER_ART_DIR
  return NERITH_VIEWER_ART_DIR;
#else
  return std::string(NERITH_SOURCE_DIR) + "/viewer/art";
#endif
}

// The tables compiled into the program are what their sources say.
TEST(ScreenImages, TablesMatchTheirArtSources) {
  for (const ImageRef& ref : kAllImages) {
    SCOPED_TRACE(ref.name);
    cellart::Image image;
    std::string error;
    ASSERT_TRUE(cellart::LoadImage(ArtDir() + "/" + ref.source, image, error)) << error;
    EXPECT_EQ(image.name, ref.name);
    ASSERT_EQ(image.width, ref.width);
    ASSERT_EQ(image.height, ref.height);
    for (size_t i = 0; i < image.cells.size(); ++i) {
      int row = static_cast<int>(i) / ref.width + 1, column = static_cast<int>(i) % ref.width + 1;
      ASSERT_EQ(image.cells[i].character, CharAt(ref, row, column)) << "row " << row << " column " << column;
      ASSERT_EQ(image.cells[i].attribute, AttrAt(ref, row, column)) << "row " << row << " column " << column;
    }
  }
}

TEST(CellArt, ParsesGlyphsThroughTheCodePageAndColoursThroughTheLegend) {
  const std::string source =
      "# a comment\n"
      "image Tiny 3 2\n"
      "legend\n"
      "  a 7F  white on light grey\n"
      "  b 01\n"
      "glyphs\n"
      "  |\u2588 \u2191|\n"
      "  |A\u2591 |\n"
      "colours\n"
      "  |aba|\n"
      "  |bbb|\n";
  cellart::Image image;
  std::string error;
  ASSERT_TRUE(cellart::ParseImage(source, image, error)) << error;
  EXPECT_EQ(image.name, "Tiny");
  ASSERT_EQ(image.cells.size(), 6u);
  const uint8_t expected[6][2] = {{0xDB, 0x7F}, {' ', 0x01}, {0x18, 0x7F}, {'A', 0x01}, {0xB0, 0x01}, {' ', 0x01}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(image.cells[i].character, expected[i][0]) << i;
    EXPECT_EQ(image.cells[i].attribute, expected[i][1]) << i;
  }
}

TEST(CellArt, RejectsMalformedSourcesWithTheLineAtFault) {
  const std::string head = "image T 2 1\nlegend\n  a 07\nglyphs\n";
  struct Case {
    std::string source;
    std::string error;  // "LINE: start of the message"
  } cases[] = {
      {"legend\n  a 07\n", "2: missing image line"},
      {"image T 0 1\n", "1: expected: image NAME WIDTH HEIGHT"},
      {"image T 2 1\nlegend\n  a 7\n", "3: expected: CODE HEX"},
      {"image T 2 1\nlegend\n  a 07\n  a 08\n", "4: colour code given twice"},
      {head + "  |abc|\ncolours\n  |aa|\n", "5: 3 glyphs, expected 2"},
      {head + "  |a\u00e3|\ncolours\n  |aa|\n", "5: glyph not in code page 437 at column 2"},
      {head + "  ab\ncolours\n  |aa|\n", "5: grid line must be |...|"},
      {head + "  |ab|\ncolours\n  |ax|\n", "7: colour code not in the legend: 'x'"},
      {head + "  |ab|\ncolours\n  |a|\n", "7: 1 colour codes, expected 2"},
      {head + "  |ab|\n  |ab|\ncolours\n  |aa|\n", "8: glyphs: 2 rows, expected 1"},
      {head + "  |a\xC3|\ncolours\n  |aa|\n", "5: malformed UTF-8"},
  };
  for (const Case& c : cases) {
    cellart::Image image;
    std::string error;
    EXPECT_FALSE(cellart::ParseImage(c.source, image, error)) << c.source;
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.source;
  }
}

}  // namespace
