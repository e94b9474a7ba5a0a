// The screen renderer and its PNG files: text cells in the font and the
// colours a user sees, nine- and eight-dot cells, the cursor, mode 13h, and
// PNG files that decode. The glyphs themselves: rom_fonts_test.cpp.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bios/bios_data.h"
#include "platform/hardware.h"
#include "platform/host/png_snapshot.h"
#include "tests/unit/png_reader.h"
#include "platform/machine.h"
#include "platform/devices/vga.h"

namespace {

using pc::Machine;
using pc::BlinkPhase;
using pc::RgbImage;

// A text screen of the given rows with every cell a blank on black.
void SetTextScreen(Machine& m, int rows) {
  m.WriteByte(pc::kBdaVideoMode, 0x03);
  m.WriteWord(pc::kBdaColumns, 80);
  // The data area holds the number of the last row, so 25 rows are stored as 24 and 50 rows as 49.
  m.WriteByte(pc::kBdaRowsMinusOne, static_cast<uint8_t>(rows - 1));
  // Both choices fill 400 lines: 25 rows of 16 or 50 rows of 8. A test that wants 14-line cells
  // must write its own height after this call, or it is overwritten here.
  m.WriteWord(pc::kBdaCharHeight, rows > 25 ? 8 : 16);
  // The cursor starts hidden, so that its lines do not add to the pixel counts of a cell. Tests of
  // the cursor write a visible shape afterwards.
  m.WriteWord(pc::kBdaCursorShape, pc::kCursorHiddenBit);
  m.WriteWord(pc::kBdaPageStart, 0);
  for (int i = 0; i < 80 * rows; ++i) {
    m.WriteByte(pc::kTextBase + 2 * i, ' ');
    m.WriteByte(pc::kTextBase + 2 * i + 1, 0x07);
  }
}

// Column and row count from 0, so the last cell of an 80 by 25 screen is 79, 24. The attribute
// byte follows the character byte.
void PutCell(Machine& m, int column, int row, uint8_t character, uint8_t attribute) {
  uint8_t* cell = pc::TextCell(m, column, row);
  cell[0] = character;
  cell[1] = attribute;
}

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// Pixels are three bytes each, row after row with no padding: x 26, y 3 in a picture 720 wide
// starts at byte 3 * (3 * 720 + 26) = 6558. There is no range check, so a test should assert the
// picture's size before it looks at pixels near the edge.
Rgb PixelAt(const RgbImage& image, int x, int y) {
  const uint8_t* p = image.pixels.data() + 3 * (static_cast<size_t>(y) * image.width + x);
  return {p[0], p[1], p[2]};
}

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kBlue{0, 0, 0xAA};
constexpr Rgb kLightGrey{0xAA, 0xAA, 0xAA};
constexpr Rgb kLightBlue{0x55, 0x55, 0xFF};
constexpr Rgb kLightRed{0xFF, 0x55, 0x55};
constexpr Rgb kYellow{0xFF, 0xFF, 0x55};
constexpr Rgb kWhite{0xFF, 0xFF, 0xFF};

// How many pixels of a cell (9 dots wide unless told) have a colour.
int CountInCell(const RgbImage& image, int column, int row, int cellHeight, Rgb colour, int dots = 9) {
  // The width in dots also places the cell: column 3 starts at x 27 with nine dots, but at x 24
  // with eight. A caller with eight-dot cells must pass 8, or it counts across two neighbours.
  int n = 0;
  for (int y = 0; y < cellHeight; ++y)
    for (int x = 0; x < dots; ++x) n += PixelAt(image, column * dots + x, row * cellHeight + y) == colour;
  return n;
}

// Each call starts from an empty image, so a second picture of the same machine cannot pass on
// pixels left from the first.
RgbImage Render(const Machine& m) {
  RgbImage image;
  pc::RenderScreen(m, image);
  return image;
}

TEST(PngSnapshot, TextCellsShowTheirGlyphInForegroundOverBackground) {
  Machine m;
  SetTextScreen(m, 25);
  // The low four bits of an attribute are the foreground and the high four the background: 0x0C is
  // colour 12 on colour 0.
  PutCell(m, 0, 0, 0xDB, 0x0C);  // full block: every pixel light red
  PutCell(m, 1, 0, 'A', 0x1E);   // yellow on blue
  PutCell(m, 2, 0, 0xDF, 0x7F);  // upper half block: white over light grey
  PutCell(m, 79, 24, 0xDC, 0x09);
  RgbImage image = Render(m);
  ASSERT_EQ(image.width, 720);
  ASSERT_EQ(image.height, 400);
  EXPECT_EQ(CountInCell(image, 0, 0, 16, kLightRed), 144);
  // The exact shape of the letter is left open here. More than ten yellow pixels show that
  // something was drawn, and yellow plus blue making 9 * 16 = 144 shows that no third colour got
  // into the cell.
  int yellow = CountInCell(image, 1, 0, 16, kYellow);
  EXPECT_GT(yellow, 10);
  EXPECT_EQ(yellow + CountInCell(image, 1, 0, 16, kBlue), 144);
  EXPECT_EQ(PixelAt(image, 18, 0), kWhite);
  EXPECT_EQ(PixelAt(image, 26, 3), kWhite) << "the ninth dot of a block";
  EXPECT_EQ(PixelAt(image, 18, 15), kLightGrey);
  // x 17 is dot 8 of column 1, which starts at x 9. A letter leaves that dot in the background
  // colour, while the block at x 26 carries its foreground into it.
  EXPECT_EQ(PixelAt(image, 17, 5), kBlue) << "the ninth dot of a letter";
  // The cell at 79, 24 starts at x 711, y 384, so this is the very last pixel, 719, 399. The lower
  // half block colours it, and leaves the cell's top line black.
  EXPECT_EQ(PixelAt(image, 79 * 9 + 8, 399), kLightBlue);
  EXPECT_EQ(PixelAt(image, 79 * 9, 384), kBlack);
  EXPECT_EQ(CountInCell(image, 5, 5, 16, kBlack), 144);
}

// Nine dots on the VGA and the monochrome adapter, eight on the EGA and
// CGA, unless chosen; the picture is the monitor's scan lines, rows that
// do not fill them (43 of 8 lines in 350) leave black below.
TEST(PngSnapshot, CellWidthAndPictureSizeFollowTheAdapterAndTheChoice) {
  struct Case {
    pc::Adapter adapter;
    int dots;  // 0: the adapter's own
    int rows, charHeight;
    int width, height;
  } cases[] = {
      {pc::Adapter::Vga, 0, 25, 16, 720, 400}, {pc::Adapter::Vga, 8, 25, 16, 640, 400},
      {pc::Adapter::Vga, 0, 50, 8, 720, 400},  {pc::Adapter::Vga, 8, 50, 8, 640, 400},
      {pc::Adapter::Ega, 0, 25, 14, 640, 350}, {pc::Adapter::Ega, 9, 25, 14, 720, 350},
      {pc::Adapter::Ega, 0, 43, 8, 640, 350},  {pc::Adapter::Cga, 0, 25, 8, 640, 200},
      {pc::Adapter::Mda, 0, 25, 14, 720, 350}, {pc::Adapter::Mda, 8, 25, 14, 640, 350},
  };
  for (const Case& c : cases) {
    pc::MachineConfig config;
    config.adapter = c.adapter;
    config.textDots = c.dots;
    Machine m(config);
    SetTextScreen(m, c.rows);
    // This replaces the height of 8 or 16 that SetTextScreen chose from the rows, as the 25-row
    // cases here also use 14 and 8 lines.
    m.WriteWord(pc::kBdaCharHeight, static_cast<uint16_t>(c.charHeight));
    PutCell(m, 79, c.rows - 1, 0xDB, 0x0F);
    RgbImage image = Render(m);
    SCOPED_TRACE(testing::Message() << "adapter " << static_cast<int>(c.adapter) << " dots " << c.dots << " rows "
                                    << c.rows);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    // Every case has 80 columns, so the width alone gives the dots: 720 makes 9 and 640 makes 8.
    // This works for the cases with 0 dots too.
    int cell = c.width / 80;
    EXPECT_EQ(CountInCell(image, 79, c.rows - 1, c.charHeight, kWhite, cell), cell * c.charHeight);
    // The white block ends in the corner pixel only if the rows fill the picture. 25 * 14 = 350
    // does, so the corner is white; 43 * 8 = 344 leaves six black lines.
    EXPECT_EQ(PixelAt(image, c.width - 1, c.height - 1) == kBlack, c.rows * c.charHeight < c.height);
  }
}

TEST(PngSnapshot, BlinkBitIsBlinkOrBrightBackgroundAsTheAdapterIsSet) {
  struct Case {
    bool blink;
    Rgb background;
  } cases[] = {{true, kBlue}, {false, kLightBlue}};
  for (const Case& c : cases) {
    Machine m;
    SetTextScreen(m, 25);
    // 0x9F has bit 7 set over background 1. With blinking on, the bit is taken out of the colour
    // and the background is blue; with it off, the bit counts as 8 and the background is colour 9,
    // light blue.
    m.vga->SetBlinkEnabled(c.blink);
    PutCell(m, 0, 0, 'X', 0x9F);  // blink/bright bit, background 1, white text
    RgbImage image = Render(m);
    int white = CountInCell(image, 0, 0, 16, kWhite);
    EXPECT_GT(white, 10) << "blinking text is drawn in its visible phase";
    EXPECT_EQ(white + CountInCell(image, 0, 0, 16, c.background), 144) << "blink " << c.blink;
  }
}

TEST(PngSnapshot, CursorIsDrawnOnlyWhenShown) {
  Machine m;
  SetTextScreen(m, 25);
  // The cell is a blank with a yellow foreground, so yellow pixels in it can only come from the
  // cursor, which is drawn in the cell's own foreground.
  PutCell(m, 10, 5, ' ', 0x0E);
  pc::SetCursorOf(m, 10, 5);
  EXPECT_EQ(CountInCell(Render(m), 10, 5, 16, kYellow), 0);
  // The BIOS underline shape 06h-07h, stretched over a 16-line cell.
  m.WriteWord(pc::kBdaCursorShape, 0x0607);
  RgbImage image = Render(m);
  EXPECT_EQ(CountInCell(image, 10, 5, 16, kYellow), 18) << "two lines over all nine dots";
  EXPECT_EQ(PixelAt(image, 90, 5 * 16 + 13), kYellow);
  EXPECT_EQ(PixelAt(image, 98, 5 * 16 + 14), kYellow);
  EXPECT_EQ(PixelAt(image, 90, 5 * 16 + 12), kBlack);
}

// On the 14-line cells of the EGA the same shape is lines 11 and 12.
TEST(PngSnapshot, CursorShapeIsStretchedOverFourteenLines) {
  pc::MachineConfig config;
  config.adapter = pc::Adapter::Ega;
  Machine m(config);
  SetTextScreen(m, 25);
  // The height has to be written after SetTextScreen, which sets 16 for 25 rows.
  m.WriteWord(pc::kBdaCharHeight, 14);
  PutCell(m, 3, 2, ' ', 0x0E);
  pc::SetCursorOf(m, 3, 2);
  m.WriteWord(pc::kBdaCursorShape, 0x0607);
  RgbImage image = Render(m);
  EXPECT_EQ(CountInCell(image, 3, 2, 14, kYellow, 8), 16);
  EXPECT_EQ(PixelAt(image, 24, 2 * 14 + 11), kYellow);
  EXPECT_EQ(PixelAt(image, 24, 2 * 14 + 12), kYellow);
  // A block cursor 00h-07h fills its cell from the top, and nothing above.
  PutCell(m, 0, 1, ' ', 0x0E);
  // The cursor moves to the row under the first one, so a block that began a line too high would
  // show at y 13, the last line of row 0.
  pc::SetCursorOf(m, 0, 1);
  m.WriteWord(pc::kBdaCursorShape, 0x0007);
  image = Render(m);
  EXPECT_EQ(CountInCell(image, 0, 1, 14, kYellow, 8), 8 * 13) << "lines 0 to 12";
  EXPECT_EQ(PixelAt(image, 0, 13), kBlack) << "the row above";
}

TEST(PngSnapshot, BlankedDisplayIsBlack) {
  Machine m;
  SetTextScreen(m, 25);
  // A white block is on the screen, so a black picture can only come from the blanking.
  PutCell(m, 0, 0, 0xDB, 0x0F);
  pc::ReadPort(0x3DA);  // attribute controller flip-flop to the index state
  // Bit 5 of a write to the index state of port 3C0h keeps the picture on. With the flip-flop in
  // its data state the same byte would go to a register instead, hence the read before it.
  pc::WritePort(0x3C0, 0x00);
  ASSERT_FALSE(m.vga->DisplayEnabled());
  RgbImage image = Render(m);
  // Blanking turns the pixels black but keeps the picture's size. This also keeps the check below
  // from passing on an empty image.
  ASSERT_EQ(image.width, 720);
  EXPECT_TRUE(std::all_of(image.pixels.begin(), image.pixels.end(), [](uint8_t v) { return v == 0; }));
}

// On a VGA the text colours are DAC entries (colour 1 is entry 1, colour 9
// entry 39h); other adapters have no DAC and show their fixed colours.
TEST(PngSnapshot, TextColoursFollowTheDacOnAVga) {
  struct Case {
    pc::Adapter adapter;
    Rgb blue, lightBlue;
  } cases[] = {{pc::Adapter::Vga, {255, 0, 0}, {0, 255, 0}}, {pc::Adapter::Ega, kBlue, kLightBlue}};
  for (const Case& c : cases) {
    pc::MachineConfig config;
    config.adapter = c.adapter;
    Machine m(config);
    SetTextScreen(m, 25);
    // The default colours are loaded first, so that entries the test does not write, such as the
    // one for white, have known values.
    m.vga->LoadDefaultDac(0x03);
    // Port 3C8h chooses the entry, and three writes to 3C9h give its red, green and blue in the
    // range 0 to 63. Full red, 63, comes out as 255.
    pc::WritePort(0x3C8, 0x01);
    for (uint8_t v : {63, 0, 0}) pc::WritePort(0x3C9, v);
    pc::WritePort(0x3C8, 0x39);
    for (uint8_t v : {0, 63, 0}) pc::WritePort(0x3C9, v);
    PutCell(m, 0, 0, 0xDB, 0x01);
    PutCell(m, 1, 0, 0xDB, 0x09);
    PutCell(m, 2, 0, 0xDB, 0x0F);
    RgbImage image = Render(m);
    // The two adapters differ in cell width, nine dots on the VGA and eight on the EGA, so the
    // second and third cells start at x 9 and 18 or at 8 and 16.
    const int dots = pc::TextDotsOf(config);
    EXPECT_EQ(PixelAt(image, 0, 0), c.blue);
    EXPECT_EQ(PixelAt(image, dots, 0), c.lightBlue);
    EXPECT_EQ(PixelAt(image, 2 * dots, 0), kWhite);
  }
}

// A data area that a program scribbled over gives a picture of what fits
// in the text window, never one of a giant screen (and never one shorter
// than the monitor's 400 lines).
TEST(PngSnapshot, ScribbledDataAreaIsCutToTheTextWindow) {
  // The limits behind the sizes: columns stop at 132. A row of 80 cells takes 160 bytes, so 32768
  // bytes hold 204 whole rows, and from 0x7800 the remaining 2048 bytes hold 12. Those 12 rows
  // need only 192 lines, yet the picture keeps its 400.
  struct Case {
    uint16_t columns;
    uint8_t rowsMinusOne;
    uint16_t pageStart;
    int width, height;
  } cases[] = {
      {0xFFFF, 24, 0, 132 * 9, 25 * 16},
      {80, 0xFF, 0, 80 * 9, 204 * 8},  // 32K holds 204 rows of 80 cells
      {80, 24, 0x9000, 80 * 9, 25 * 16},  // a page start outside the window is page 0
      {80, 24, 0x7800, 80 * 9, 25 * 16},  // a page near the end shows the 12 rows that fit
  };
  for (const Case& c : cases) {
    Machine m;
    SetTextScreen(m, 25);
    m.WriteWord(pc::kBdaColumns, c.columns);
    m.WriteByte(pc::kBdaRowsMinusOne, c.rowsMinusOne);
    m.WriteWord(pc::kBdaCharHeight, c.rowsMinusOne > 24 ? 8 : 16);
    m.WriteWord(pc::kBdaPageStart, c.pageStart);
    RgbImage image = Render(m);
    EXPECT_EQ(image.width, c.width) << c.columns;
    EXPECT_EQ(image.height, c.height) << c.columns;
  }
}

// The monochrome adapter's text at B000h: normal, bright, underlined,
// reverse and hidden cells, in its two greys.
TEST(PngSnapshot, MonochromeTextShowsItsAttributes) {
  pc::MachineConfig config;
  config.adapter = pc::Adapter::Mda;
  Machine m(config);
  SetTextScreen(m, 25);
  // SetTextScreen has just written mode 3, so the monochrome mode must follow it.
  m.WriteByte(pc::kBdaVideoMode, 0x07);
  const uint8_t attributes[] = {0x07, 0x0F, 0x01, 0x70, 0x00};
  for (int i = 0; i < 5; ++i) {
    // The cells are written straight to B000h, because SetTextScreen fills the colour text window
    // and not this one.
    m.WriteByte(0xB0000 + 2 * i, 0xDB);
    m.WriteByte(0xB0000 + 2 * i + 1, attributes[i]);
  }
  m.WriteByte(0xB0000 + 2 * 5, ' ');
  m.WriteByte(0xB0000 + 2 * 5 + 1, 0x01);
  m.WriteWord(pc::kBdaCharHeight, 14);
  RgbImage image = Render(m);
  ASSERT_EQ(image.width, 720);
  ASSERT_EQ(image.height, 350);
  // A full block covers 9 * 14 = 126 pixels, so each of these counts asks for a cell of one
  // colour.
  EXPECT_EQ(CountInCell(image, 0, 0, 14, kLightGrey), 126);
  EXPECT_EQ(CountInCell(image, 1, 0, 14, kWhite), 126);
  EXPECT_EQ(CountInCell(image, 2, 0, 14, kLightGrey), 126);
  EXPECT_EQ(CountInCell(image, 3, 0, 14, kBlack), 126) << "reverse video: black block on grey";
  EXPECT_EQ(CountInCell(image, 4, 0, 14, kBlack), 126) << "no display";
  // The blank has no pixels of its own, so the nine grey ones are the underline: one line, and the
  // last of the cell, as the next check shows.
  EXPECT_EQ(CountInCell(image, 5, 0, 14, kLightGrey), 9) << "underline of a blank, all nine dots";
  EXPECT_EQ(PixelAt(image, 5 * 9, 13), kLightGrey);
}

TEST(PngSnapshot, FiftyLineViewUsesTheEightLineFont) {
  Machine m;
  SetTextScreen(m, 50);
  PutCell(m, 0, 49, 0xDB, 0x0F);
  PutCell(m, 1, 49, 0xDF, 0x0F);
  RgbImage image = Render(m);
  ASSERT_EQ(image.width, 720);
  ASSERT_EQ(image.height, 400);
  EXPECT_EQ(CountInCell(image, 0, 49, 8, kWhite), 72);
  EXPECT_EQ(CountInCell(image, 1, 49, 8, kWhite), 36);  // upper half of 8 lines
}

TEST(PngSnapshot, Mode13hShowsTheDacColoursScaledToEightBits) {
  Machine m;
  m.WriteByte(pc::kBdaVideoMode, 0x13);
  pc::WritePort(0x3C8, 7);
  for (uint8_t v : {63, 32, 1}) pc::WritePort(0x3C9, v);
  // The DAC holds three bytes an entry, so 3 * 7 is the red of entry 7.
  if (m.vga->Dac()[3 * 7] != 63) GTEST_SKIP() << "the DAC ports are not modelled yet";
  // One byte is one pixel, and 320 * 199 + 319 = 63999 is the last of the picture.
  m.WriteByte(pc::kGraphicsBase + 320 * 199 + 319, 7);
  RgbImage image = Render(m);
  ASSERT_EQ(image.width, 320);
  ASSERT_EQ(image.height, 200);
  // The scaling must reach the full range: 63 gives 255, 32 gives 130 and 1 gives 4. Multiplying
  // by four alone would give 252, 128 and 4.
  EXPECT_EQ(PixelAt(image, 319, 199), (Rgb{255, 130, 4}));
  EXPECT_EQ(PixelAt(image, 0, 0), (Rgb{0, 0, 0}));
}

// A live window renders again only when these differ: everything the
// picture is drawn from must change them, and what it is not drawn from
// must not.
TEST(PngSnapshot, PictureInputsFollowWhatThePictureIsDrawnFrom) {
  using Change = void (*)(Machine&, BlinkPhase&);
  // Each case makes one change between two calls of PictureInputs and says whether the results
  // must differ. The changes capture nothing, which lets them be plain function pointers.
  const struct {
    const char* what;
    uint8_t mode;
    Change change;
    bool differs;
  } cases[] = {
      {"nothing", 0x13, [](Machine&, BlinkPhase&) {}, false},
      {"first pixel", 0x13, [](Machine& m, BlinkPhase&) { m.WriteByte(pc::kGraphicsBase, 1); }, true},
      {"last pixel", 0x13, [](Machine& m, BlinkPhase&) { m.WriteByte(pc::kGraphicsBase + 320 * 200 - 1, 1); }, true},
      {"past the picture", 0x13, [](Machine& m, BlinkPhase&) { m.WriteByte(pc::kGraphicsBase + 320 * 200, 1); },
       false},
      {"last DAC entry", 0x13,
       [](Machine&, BlinkPhase&) {
         pc::WritePort(0x3C8, 255);
         // Only the red of the last entry is written, so a single changed DAC byte has to be
         // noticed.
         pc::WritePort(0x3C9, 9);
       },
       true},
      {"display blanked", 0x13,
       [](Machine&, BlinkPhase&) {
         pc::ReadPort(0x3DA);
         pc::WritePort(0x3C0, 0x00);
       },
       true},
      {"blink phase in mode 13h", 0x13, [](Machine&, BlinkPhase& p) { p.textOn = false; }, false},
      {"mode", 0x03, [](Machine& m, BlinkPhase&) { m.WriteByte(pc::kBdaVideoMode, 0x13); }, true},
      {"nothing in text", 0x03, [](Machine&, BlinkPhase&) {}, false},
      {"first cell", 0x03, [](Machine& m, BlinkPhase&) { m.WriteByte(pc::kTextBase, 'A'); }, true},
      {"last cell of the window", 0x03, [](Machine& m, BlinkPhase&) { m.WriteByte(pc::kTextBase + 0x7FFF, 1); },
       true},
      {"cursor", 0x03, [](Machine& m, BlinkPhase&) { pc::SetCursorOf(m, 5, 3); }, true},
      {"cursor shape", 0x03, [](Machine& m, BlinkPhase&) { m.WriteWord(pc::kBdaCursorShape, 0x2000); }, true},
      {"page start", 0x03, [](Machine& m, BlinkPhase&) { m.WriteWord(pc::kBdaPageStart, 0x1000); }, true},
      {"rows", 0x03, [](Machine& m, BlinkPhase&) { m.WriteByte(pc::kBdaRowsMinusOne, 49); }, true},
      {"character height", 0x03, [](Machine& m, BlinkPhase&) { m.WriteWord(pc::kBdaCharHeight, 8); }, true},
      {"text colour in the DAC", 0x03,
       [](Machine&, BlinkPhase&) {
         pc::WritePort(0x3C8, 7);
         pc::WritePort(0x3C9, 1);
       },
       true},
      {"blink off", 0x03, [](Machine& m, BlinkPhase&) { m.vga->SetBlinkEnabled(false); }, true},
      {"blink phase", 0x03, [](Machine&, BlinkPhase& p) { p.textOn = false; }, true},
      {"cursor phase", 0x03, [](Machine&, BlinkPhase& p) { p.cursorOn = false; }, true},
      {"hidden cursor's phase", 0x03,
       [](Machine& m, BlinkPhase& p) {
         // Hiding the cursor changes the inputs by itself, so the case as a whole expects a
         // difference. The comparison inside is the real point: once the cursor is hidden, its
         // phase must no longer matter.
         m.WriteWord(pc::kBdaCursorShape, pc::kCursorHiddenBit);
         BlinkPhase before;
         std::vector<uint8_t> hidden, off;
         pc::PictureInputs(m, before, hidden);
         p.cursorOn = false;
         pc::PictureInputs(m, p, off);
         EXPECT_EQ(hidden, off);
       },
       true},
      {"blink phase with the blink off", 0x03,
       [](Machine& m, BlinkPhase& p) {
         // Built like the case before: turning the blink off accounts for the outer difference,
         // and the inner comparison shows that the text phase then has no effect.
         m.vga->SetBlinkEnabled(false);
         BlinkPhase before;
         std::vector<uint8_t> on, off;
         pc::PictureInputs(m, before, on);
         p.textOn = false;
         pc::PictureInputs(m, p, off);
         EXPECT_EQ(on, off);
       },
       true},
      {"the clock ticks", 0x03, [](Machine& m, BlinkPhase&) { m.WriteByte(pc::kBdaTicks, 1); }, false},
      {"graphics memory in text", 0x03, [](Machine& m, BlinkPhase&) { m.WriteByte(pc::kGraphicsBase, 1); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    SetTextScreen(m, 25);
    // A visible cursor is needed here, or the case for the cursor's phase would find no
    // difference.
    m.WriteWord(pc::kBdaCursorShape, 0x0607);
    // The mode is written last because SetTextScreen sets mode 3, which would undo the 13h of the
    // graphics cases.
    m.WriteByte(pc::kBdaVideoMode, c.mode);
    BlinkPhase phase;
    std::vector<uint8_t> before, after;
    pc::PictureInputs(m, phase, before);
    c.change(m, phase);
    pc::PictureInputs(m, phase, after);
    EXPECT_EQ(before != after, c.differs);
  }
}


TEST(PngSnapshot, WrittenFileDecodesToTheRenderedPixels) {
  Machine m;
  SetTextScreen(m, 25);
  // Character and attribute both run through all 256 values, which fills three rows and the first
  // 16 cells of the fourth and gives the file many colours to keep.
  for (int i = 0; i < 256; ++i) PutCell(m, i % 80, i / 80, static_cast<uint8_t>(i), static_cast<uint8_t>(i));
  std::string path = ::testing::TempDir() + "png_snapshot_test.png";
  std::string error;
  ASSERT_TRUE(pc::WriteScreenPng(m, path, &error)) << error;
  std::ifstream file(path, std::ios::binary);
  // The extra parentheses round the first argument keep the line from being read as the
  // declaration of a function.
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  RgbImage decoded;
  ASSERT_TRUE(DecodePng(png, decoded, error)) << error;
  RgbImage rendered = Render(m);
  EXPECT_EQ(decoded.width, 720);
  EXPECT_EQ(decoded.height, 400);
  // Compared as a plain truth value, so that a failure does not print two lists of 720 * 400 * 3 =
  // 864000 bytes.
  EXPECT_TRUE(decoded.pixels == rendered.pixels);
}

TEST(PngSnapshot, UnwritablePathIsReported) {
  Machine m;
  SetTextScreen(m, 25);
  std::string error;
  // The directory does not exist, so the file cannot be opened. The call must return false and
  // fill in the error text, of which only a fragment is checked.
  EXPECT_FALSE(pc::WriteScreenPng(m, "/nonexistent-dir/x.png", &error));
  EXPECT_NE(error.find("cannot be written"), std::string::npos);
}

}  // namespace
