// What the window shows and what its keys send, without a window: the
// host-key table against the PC keyboard's codes and the BIOS that reads
// them, the 4:3 picture in windows of every shape, and the blink clocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/bios/bios_data.h"
#include "platform/host/png_snapshot.h"
#include "platform/host/window_keys.h"
#include "platform/host/window_view.h"
#include "platform/devices/keyboard.h"
#include "platform/machine.h"
#include "platform/devices/vga.h"

namespace pc {
namespace {

using Bytes = std::vector<uint8_t>;

// --- host keys ---------------------------------------------------------------

struct KeyCase {
  const char* name;
  uint32_t usage;  // USB HID keyboard usage (SDL's scancode)
  bool ctrl;
  Bytes make;      // empty: the key sends nothing
  Bytes brk;
};

const KeyCase kKeyCases[] = {
    {"A", 0x04, false, {0x1E}, {0x9E}},
    {"Z", 0x1D, false, {0x2C}, {0xAC}},
    {"1", 0x1E, false, {0x02}, {0x82}},
    {"0", 0x27, false, {0x0B}, {0x8B}},
    {"Enter", 0x28, false, {0x1C}, {0x9C}},
    {"Esc", 0x29, false, {0x01}, {0x81}},
    {"Space", 0x2C, false, {0x39}, {0xB9}},
    {"Slash", 0x38, false, {0x35}, {0xB5}},
    {"F1", 0x3A, false, {0x3B}, {0xBB}},
    {"F10", 0x43, false, {0x44}, {0xC4}},
    {"F11", 0x44, false, {0x57}, {0xD7}},
    {"F12", 0x45, false, {0x58}, {0xD8}},
    {"grey Up", 0x52, false, {0xE0, 0x48}, {0xE0, 0xC8}},
    {"grey PgDn", 0x4E, false, {0xE0, 0x51}, {0xE0, 0xD1}},
    {"grey Insert", 0x49, false, {0xE0, 0x52}, {0xE0, 0xD2}},
    {"keypad 8", 0x60, false, {0x48}, {0xC8}},
    {"keypad 0", 0x62, false, {0x52}, {0xD2}},
    {"keypad Enter", 0x58, false, {0xE0, 0x1C}, {0xE0, 0x9C}},
    {"keypad slash", 0x54, false, {0xE0, 0x35}, {0xE0, 0xB5}},
    {"keypad star", 0x55, false, {0x37}, {0xB7}},
    {"ISO backslash", 0x64, false, {0x56}, {0xD6}},
    {"left Ctrl", 0xE0, false, {0x1D}, {0x9D}},
    {"right Ctrl", 0xE4, false, {0xE0, 0x1D}, {0xE0, 0x9D}},
    {"left Shift", 0xE1, false, {0x2A}, {0xAA}},
    {"right Shift", 0xE5, false, {0x36}, {0xB6}},
    {"right Alt", 0xE6, false, {0xE0, 0x38}, {0xE0, 0xB8}},
    {"Scroll Lock", 0x47, false, {0x46}, {0xC6}},
    {"C", 0x06, false, {0x2E}, {0xAE}},
    {"Ctrl+C is Break", 0x06, true, {0xE0, 0x46}, {0xE0, 0xC6}},
    {"Ctrl+Pause is Break", 0x48, true, {0xE0, 0x46}, {0xE0, 0xC6}},
    {"Ctrl+A stays A", 0x04, true, {0x1E}, {0x9E}},
    {"Pause alone", 0x48, false, {}, {}},
    {"Print Screen", 0x46, false, {}, {}},
    {"F13", 0x68, false, {}, {}},
    {"no key", 0x00, false, {}, {}},
    {"past the modifiers", 0xE8, false, {}, {}},
};

TEST(WindowKeys, HostKeysSendTheirSetOneCodes) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.name);
    std::optional<PcKey> key = PcKeyOfUsage(c.usage, c.ctrl);
    if (c.make.empty()) {
      EXPECT_FALSE(key.has_value());
      continue;
    }
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(MakeCodes(*key), c.make);
    EXPECT_EQ(BreakCodes(*key), c.brk);
  }
}

// Every key of the main block sends the code whose US-layout character the
// BIOS gives for it: the table and the layout agree on the key's place.
TEST(WindowKeys, LettersAndDigitsMatchTheBiosLayout) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  for (size_t i = 0; i < letters.size(); ++i) {
    std::optional<PcKey> key = PcKeyOfUsage(0x04 + static_cast<uint32_t>(i), false);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(UsLayoutKey(key->code).normal, letters[i]) << "usage " << 0x04 + i;
  }
  const std::string digits = "1234567890";
  for (size_t i = 0; i < digits.size(); ++i) {
    std::optional<PcKey> key = PcKeyOfUsage(0x1E + static_cast<uint32_t>(i), false);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(UsLayoutKey(key->code).normal, digits[i]);
  }
}

// The codes go through the real keyboard controller and BIOS handler.
class KeysThroughBios : public ::testing::Test {
 protected:
  void Send(const Bytes& codes) {
    for (uint8_t c : codes) m.keyboard->SendScanCode(c);
    m.AdvanceTo(m.now + TicksFromMilliseconds(20));
  }
  Machine m;
};

TEST_F(KeysThroughBios, GreyAndKeypadArrowsDiffer) {
  m.WriteByte(kBdaKeyboardFlags, kNumLockOn);
  Send(MakeCodes(*PcKeyOfUsage(0x52, false)));  // grey Up: moves even with Num Lock
  Send(BreakCodes(*PcKeyOfUsage(0x52, false)));
  Send(MakeCodes(*PcKeyOfUsage(0x60, false)));  // keypad 8 with Num Lock: the digit
  Send(BreakCodes(*PcKeyOfUsage(0x60, false)));
  ASSERT_TRUE(m.bios->KeyAvailable());
  EXPECT_EQ(m.bios->WaitForKey(), 0x4800);
  EXPECT_EQ(m.bios->WaitForKey(), 0x4838);
  EXPECT_FALSE(m.bios->KeyAvailable());
}

TEST_F(KeysThroughBios, CtrlCIsCtrlBreak) {
  std::optional<PcKey> ctrl = PcKeyOfUsage(0xE0, false);
  Send(MakeCodes(*ctrl));
  std::optional<PcKey> c = PcKeyOfUsage(0x06, true);
  Send(MakeCodes(*c));
  Send(BreakCodes(*c));
  Send(BreakCodes(*ctrl));
  EXPECT_TRUE(m.ReadByte(kBdaBreakFlag) & kBreakPressed);
  EXPECT_EQ(m.bios->WaitForKey(), 0x0000);
  EXPECT_EQ(m.ReadByte(kBdaKeyboardFlags) & kCtrlHeld, 0) << "Ctrl must be up again";
}

TEST_F(KeysThroughBios, RightCtrlHoldsCtrlAndReleasesShowAtPort60) {
  std::optional<PcKey> ctrl = PcKeyOfUsage(0xE4, false);
  Send(MakeCodes(*ctrl));
  EXPECT_TRUE(m.ReadByte(kBdaKeyboardFlags) & kCtrlHeld);
  Send(BreakCodes(*ctrl));
  EXPECT_FALSE(m.ReadByte(kBdaKeyboardFlags) & kCtrlHeld);
  // With IRQ 1 masked (as the show has it) the port keeps the last byte.
  m.Out(0x21, 0x02);
  Send(MakeCodes(*PcKeyOfUsage(0x29, false)));
  EXPECT_EQ(m.In(0x60), kScanEsc);
  Send(BreakCodes(*PcKeyOfUsage(0x29, false)));
  EXPECT_GE(m.In(0x60), 0x80);
}

// --- the 4:3 picture ------------------------------------------------------------

struct FitCase {
  int windowWidth, windowHeight, sourceWidth;
  PictureRect want;
};

TEST(WindowView, PictureIsFourThreeWholeMultiplesWhereTheyFit) {
  const FitCase cases[] = {
      {640, 480, 640, {0, 0, 640, 480}},          // the text picture at its size
      {1280, 960, 640, {0, 0, 1280, 960}},        // twice
      {1000, 700, 640, {180, 110, 640, 480}},     // room for 1.4 times: once, centred
      {1920, 1080, 640, {320, 60, 1280, 960}},    // wide screen: pillars left and right
      {2560, 1440, 640, {320, 0, 1920, 1440}},    // three times, full height
      {800, 600, 320, {80, 60, 640, 480}},        // mode 13h twice
      {1920, 1080, 320, {320, 60, 1280, 960}},    // mode 13h four times
      {640, 1000, 640, {0, 260, 640, 480}},       // tall window: bars above and below
      {500, 300, 640, {50, 0, 400, 300}},         // smaller than one: the largest that fits
      {639, 479, 640, {1, 1, 636, 477}},          // just short of once: still exactly 4:3
      {0, 480, 640, {}},                          // minimised
      {3, 2, 640, {}},                            // too small for any 4:3 picture
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.windowWidth) + "x" + std::to_string(c.windowHeight) + " of " +
                 std::to_string(c.sourceWidth));
    PictureRect r = FitPicture(c.windowWidth, c.windowHeight, c.sourceWidth);
    EXPECT_EQ(r, c.want) << r.x << "," << r.y << " " << r.width << "x" << r.height;
    if (r.width == 0) continue;
    EXPECT_EQ(r.width * 3, r.height * 4);
    EXPECT_LE(r.x + r.width, c.windowWidth);
    EXPECT_LE(r.y + r.height, c.windowHeight);
  }
}

// Whole multiples of the 4:3 text picture: 640x480 for eight-dot cells,
// 720x540 for nine.
TEST(WindowView, FirstWindowTakesWholeMultiplesOfTheDesktop) {
  struct Case {
    int textWidth, desktopWidth, desktopHeight, width, height;
  } cases[] = {
      {640, 1024, 768, 640, 480},   {640, 1920, 1080, 640, 480},   {640, 2560, 1440, 1280, 960},
      {640, 3840, 2160, 1920, 1440}, {640, 800, 600, 640, 480},    {640, 0, 0, 640, 480},
      {720, 1024, 768, 720, 540},   {720, 1920, 1080, 720, 540},   {720, 2560, 1440, 1440, 1080},
      {720, 3840, 2160, 2160, 1620}, {720, 800, 600, 720, 540},    {720, 0, 0, 720, 540},
  };
  for (const Case& c : cases) {
    PictureRect r = InitialWindowSize(c.desktopWidth, c.desktopHeight, c.textWidth);
    EXPECT_EQ(r.width, c.width) << c.textWidth << " on " << c.desktopWidth << "x" << c.desktopHeight;
    EXPECT_EQ(r.height, c.height) << c.textWidth << " on " << c.desktopWidth << "x" << c.desktopHeight;
    // The picture fills that window whole, at the same multiple.
    EXPECT_EQ(FitPicture(r.width, r.height, c.textWidth), (PictureRect{0, 0, r.width, r.height}));
  }
}

// --- scaling into the window's pixels -------------------------------------------

constexpr uint32_t kUntouched = 0xDEADBEEF;

struct WindowPixels {
  int width, height;
  std::vector<uint32_t> pixels;
  WindowPixels(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, kUntouched) {}
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(pixels.data()); }
  int Pitch() const { return width * 4; }
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A picture whose every pixel is its own colour: red and blue the column
// (low and high byte), green the row.
RgbImage NumberedPicture(int width, int height) {
  RgbImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &image.pixels[3 * (static_cast<size_t>(y) * width + x)];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x >> 8);
    }
  return image;
}

// Whole factors: each source pixel a block, in the window's own order of
// the colours, and nothing written outside the picture's rectangle.
TEST(WindowView, ScaledPixelsAreWholeBlocksInTheWindowsLayout) {
  const struct {
    const char* name;
    PixelLayout layout;
  } layouts[] = {{"XRGB", {16, 8, 0, 0}}, {"XBGR", {0, 8, 16, 0}}, {"RGBX", {24, 16, 8, 0}},
                 {"ARGB", {16, 8, 0, 0xFF000000}}};
  RgbImage image = NumberedPicture(3, 2);
  image.pixels[2] = 0x80;  // a blue that shows where the layout puts it
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.name);
    WindowPixels window(8, 9);
    PictureRect to{1, 2, 6, 6};  // blocks of 2x3
    PictureRect band = ScalePicture(image, 0, 2, to, l.layout, window.Bytes(), window.Pitch());
    EXPECT_EQ(band, to);
    for (int y = 0; y < window.height; ++y)
      for (int x = 0; x < window.width; ++x) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        bool inside = x >= 1 && x < 7 && y >= 2 && y < 8;
        if (!inside) {
          EXPECT_EQ(window.At(x, y), kUntouched);
          continue;
        }
        uint32_t column = static_cast<uint32_t>((x - 1) / 2), row = static_cast<uint32_t>((y - 2) / 3);
        uint32_t blue = column == 0 && row == 0 ? 0x80u : 0u;
        uint32_t want =
            column << l.layout.redShift | row << l.layout.greenShift | blue << l.layout.blueShift | l.layout.opaque;
        EXPECT_EQ(window.At(x, y), want);
      }
  }
}

// 200 lines in 480 (and 400 in 480): every source line appears, in order,
// as a band of the two whole heights around the factor; columns the same.
TEST(WindowView, UnevenFactorsGiveEveryLineOneOfTwoHeights) {
  const struct {
    int sourceWidth, sourceHeight;
    PictureRect to;
    int shortest, tallest;  // rows a source line may take
  } cases[] = {
      {320, 200, {0, 0, 640, 480}, 2, 3},
      {64, 40, {0, 0, 128, 96}, 2, 3},  // the same ratio, small
      {64, 40, {0, 0, 64, 48}, 1, 2},   // 400 lines in 480
      {5, 4, {0, 0, 7, 9}, 2, 3},       // columns uneven too: 1 or 2 wide
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " in " +
                 std::to_string(c.to.width) + "x" + std::to_string(c.to.height));
    RgbImage image = NumberedPicture(c.sourceWidth, c.sourceHeight);
    WindowPixels window(c.to.width, c.to.height);
    ScalePicture(image, 0, c.sourceHeight, c.to, PixelLayout{}, window.Bytes(), window.Pitch());
    std::vector<int> rows(c.sourceHeight), columns(c.sourceWidth);
    int lastRow = 0;
    for (int y = 0; y < c.to.height; ++y) {
      int row = static_cast<int>((window.At(0, y) >> 8) & 0xFF);
      ASSERT_GE(row, lastRow) << "line " << y << " goes back";
      lastRow = row;
      ++rows[row];
    }
    for (int x = 0; x < c.to.width; ++x) ++columns[((window.At(x, 0) >> 16) & 0xFF) | (window.At(x, 0) & 0xFF) << 8];
    for (int n : rows) {
      EXPECT_GE(n, c.shortest);
      EXPECT_LE(n, c.tallest);
    }
    int widest = c.to.width / c.sourceWidth + (c.to.width % c.sourceWidth ? 1 : 0);
    for (int n : columns) {
      EXPECT_GE(n, c.to.width / c.sourceWidth);
      EXPECT_LE(n, widest);
    }
  }
}

// A redraw of some source rows writes their window rows and no others, and
// says which they are; a picture smaller than its source leaves rows out.
TEST(WindowView, RedrawnRowsAreTheOnlyOnesWritten) {
  RgbImage image = NumberedPicture(4, 5);
  PictureRect to{0, 0, 8, 12};  // 5 lines in 12: 2, 3, 2, 3, 2 high
  WindowPixels window(8, 12);
  PictureRect band = ScalePicture(image, 1, 3, to, PixelLayout{}, window.Bytes(), window.Pitch());
  EXPECT_EQ(band, (PictureRect{0, 2, 8, 5}));
  for (int y = 0; y < 12; ++y) {
    bool written = y >= 2 && y < 7;
    EXPECT_EQ(window.At(0, y) != kUntouched, written) << "row " << y;
  }
  EXPECT_EQ(ScalePicture(image, 3, 3, to, PixelLayout{}, window.Bytes(), window.Pitch()), PictureRect{});
  EXPECT_EQ(ScalePicture(image, 0, 5, PictureRect{}, PixelLayout{}, window.Bytes(), window.Pitch()), PictureRect{});

  // 5 lines in 2: source line r shows only where a window line's centre
  // falls into it.
  WindowPixels small(2, 2);
  PictureRect tiny{0, 0, 2, 2};
  EXPECT_EQ(ScalePicture(image, 0, 1, tiny, PixelLayout{}, small.Bytes(), small.Pitch()), PictureRect{});
  EXPECT_EQ(ScalePicture(image, 0, 5, tiny, PixelLayout{}, small.Bytes(), small.Pitch()), tiny);
  EXPECT_EQ((small.At(0, 0) >> 8) & 0xFF, 1u);
  EXPECT_EQ((small.At(0, 1) >> 8) & 0xFF, 3u);
}

// --- blinking --------------------------------------------------------------------

// The first tick of a frame on a display of `hz`.
Ticks FrameStart(uint64_t frame, uint32_t hz) { return (frame * kPitInputHz + hz - 1) / hz; }

TEST(WindowView, CursorBlinksEveryEightFramesTextEverySixteen) {
  struct Case {
    uint64_t frame;
    bool cursorOn, textOn;
  } cases[] = {{0, true, true},   {7, true, true},   {8, false, true},  {15, false, true},
               {16, true, false}, {24, false, false}, {31, false, false}, {32, true, true}};
  for (uint32_t hz : {kRefreshHz, kCgaEgaRefreshHz}) {
    for (const auto& c : cases) {
      SCOPED_TRACE("frame " + std::to_string(c.frame) + " at " + std::to_string(hz) + " Hz");
      BlinkPhase at = BlinkPhaseAt(FrameStart(c.frame, hz), hz);
      EXPECT_EQ(at.cursorOn, c.cursorOn);
      EXPECT_EQ(at.textOn, c.textOn);
      if (c.frame > 0) {
        // The tick before belongs to the frame before.
        BlinkPhase before = BlinkPhaseAt(FrameStart(c.frame, hz) - 1, hz);
        BlinkPhase want = BlinkPhaseAt(FrameStart(c.frame - 1, hz), hz);
        EXPECT_EQ(before.cursorOn, want.cursorOn);
        EXPECT_EQ(before.textOn, want.textOn);
      }
    }
  }
}

// A blinking cell and the cursor in each half of their cycles; a cell
// without the blink bit, and bit 7 as a bright background, never blink.
TEST(WindowView, RenderedPhasesHideBlinkingTextAndCursor) {
  Machine m;
  m.WriteWord(kBdaCursorShape, 0x0E0F);  // a two-line cursor at the bottom of the cell
  SetCursorOf(m, 2, 0);
  uint8_t* blinking = TextCell(m, 0, 0);
  blinking[0] = 0xDB;  // full block: every pixel is foreground
  blinking[1] = 0x8F;  // blink, white on black
  uint8_t* steady = TextCell(m, 1, 0);
  steady[0] = 0xDB;
  steady[1] = 0x0F;
  auto whiteAt = [](const RgbImage& image, int x, int y) {
    const uint8_t* p = image.pixels.data() + 3 * (static_cast<size_t>(y) * image.width + x);
    return p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF;
  };
  auto litAt = [](const RgbImage& image, int x, int y) {
    const uint8_t* p = image.pixels.data() + 3 * (static_cast<size_t>(y) * image.width + x);
    return p[0] || p[1] || p[2];
  };
  struct Case {
    bool blinkEnabled;
    BlinkPhase phase;
    bool blinkingShown, cursorShown;
  } cases[] = {
      {true, {true, true}, true, true},
      {true, {false, true}, false, true},
      {true, {true, false}, true, false},
      {true, {false, false}, false, false},
      {false, {false, false}, true, false},  // bright background: bit 7 is no blink
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("blink ") + (c.blinkEnabled ? "on" : "off") + ", text " + (c.phase.textOn ? "on" : "off") +
                 ", cursor " + (c.phase.cursorOn ? "on" : "off"));
    m.vga->SetBlinkEnabled(c.blinkEnabled);
    RgbImage image;
    RenderScreen(m, image, c.phase);
    ASSERT_EQ(image.width, 720);
    EXPECT_EQ(whiteAt(image, 3, 8), c.blinkingShown);
    EXPECT_TRUE(whiteAt(image, 9 + 3, 8)) << "the steady cell";
    EXPECT_EQ(litAt(image, 18 + 3, 15), c.cursorShown) << "the cursor under a blank cell";
    EXPECT_FALSE(litAt(image, 18 + 3, 8)) << "above the cursor lines";
  }
}

}  // namespace
}  // namespace pc
