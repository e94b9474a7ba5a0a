// The show's picture effects on the virtual VGA: fades, rotation, flames and
// the retrace wait.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/hardware.h"
#include "platform/machine.h"
#include "platform/devices/vga.h"
#include "show/palette_tables.h"
#include "show/show.h"

namespace {

using show::DacColour;

// Runs the show's palette, flame and retrace routines against a fresh emulated machine in each
// test and reads the outcome back from the card's DAC or from the frame at A000h. The show
// routines take no machine argument, so the fixture's machine must exist, already in mode 13h,
// before they are called. Fade and rotation steps build on what earlier steps left, so those tests
// begin with SetBlackPalette and count their steps from there.
class ShowEffects : public ::testing::Test {
 protected:
  ShowEffects() { machine.bios->SetVideoMode(0x13); }

  // Three bytes per register: register 31 is read from bytes 93 to 95.
  DacColour Register(int i) const {
    const uint8_t* dac = machine.vga->Dac();
    return DacColour{dac[i * 3], dac[i * 3 + 1], dac[i * 3 + 2]};
  }
  static bool Same(DacColour a, DacColour b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }
  bool DacEqualsTarget() const {
    for (int i = 0; i < show::kPaletteSize; ++i)
      if (!Same(Register(i), show::TargetPalette[i])) return false;
    return true;
  }
  std::vector<uint8_t> Frame() const {
    const uint8_t* f = const_cast<pc::Machine&>(machine).MemoryAt(0xA000, 0);
    return std::vector<uint8_t>(f, f + 64000);
  }

  pc::Machine machine;
};

TEST_F(ShowEffects, FadeInReachesTheTargetIn63StepsAndStays) {
  show::SetBlackPalette();
  for (int i = 0; i < show::kPaletteSize; ++i) ASSERT_TRUE(Same(Register(i), DacColour{0, 0, 0})) << i;
  for (int step = 1; step <= 62; ++step) show::FadeInStep();
  // Register 31 is white (63, 63, 63): one step short after 62.
  EXPECT_TRUE(Same(Register(31), DacColour{62, 62, 62}));
  EXPECT_FALSE(DacEqualsTarget());
  show::FadeInStep();
  EXPECT_TRUE(DacEqualsTarget());
  // Steps beyond the 63rd must leave a finished palette as it is.
  show::FadeInStep();
  show::FadeInStep();
  EXPECT_TRUE(DacEqualsTarget());
}

TEST_F(ShowEffects, FadeOutGoesToBlackAndStaysThere) {
  show::SetBlackPalette();
  for (int step = 0; step < 65; ++step) show::FadeInStep();
  show::FadeOutStep();
  EXPECT_TRUE(Same(Register(31), DacColour{62, 62, 62}));
  // One fade-out step has run already, so this makes 65. The last ones find the registers at zero
  // and must not take them lower.
  for (int step = 1; step < 65; ++step) show::FadeOutStep();
  for (int i = 0; i < show::kPaletteSize; ++i) ASSERT_TRUE(Same(Register(i), DacColour{0, 0, 0})) << i;
}

TEST_F(ShowEffects, RotationMovesTheRangeDownAndComesBackAfter16) {
  show::SetBlackPalette();
  for (int step = 0; step < 65; ++step) show::FadeInStep();
  std::array<DacColour, 256> before;
  for (int i = 0; i < 256; ++i) before[i] = Register(i);
  show::RotatePalette();
  // The range is 239 to 254: its lowest colour wraps to the top, the others move down by one, and
  // the neighbours 238 and 255 stay put.
  EXPECT_TRUE(Same(Register(254), before[239]));
  EXPECT_TRUE(Same(Register(253), before[254]));
  EXPECT_TRUE(Same(Register(239), before[240]));
  EXPECT_TRUE(Same(Register(238), before[238]));
  EXPECT_TRUE(Same(Register(255), before[255]));
  // Counts from 1 because one rotation is done; 16 in all bring a range of 16 registers round.
  for (int k = 1; k < 16; ++k) show::RotatePalette();
  for (int i = 0; i < 256; ++i) EXPECT_TRUE(Same(Register(i), before[i])) << i;
}

TEST_F(ShowEffects, FlamesDrawOnlyTheirSites) {
  struct Case {
    uint8_t site, frame;
    int x0, x1, y0, y1;  // the pixels that may change; x0 > x1: none
  } cases[] = {
      {0, 1, 0, 4, 57, 70},
      {1, 0, 107, 117, 52, 65},
      {2, 1, 226, 236, 34, 47},
      {1, 2, 1, 0, 0, 0},  // no frame 2
      {3, 0, 1, 0, 0, 0},  // no site 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "site " << int(c.site) << " frame " << int(c.frame));
    // The fill value marks every pixel that DrawFlame leaves alone.
    std::memset(machine.MemoryAt(0xA000, 0), 0xEE, 64000);
    show::DrawFlame(c.site, c.frame);
    std::vector<uint8_t> frame = Frame();
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        // With x0 = 1 and x1 = 0 no x qualifies, so the whole frame must keep its fill.
        bool inside = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
        uint8_t v = frame[y * 320 + x];
        if (!inside) {
          ASSERT_EQ(v, 0xEE) << x << "," << y;
        } else {
          const show::FlameSite& s = show::kFlameSites[c.site];
          ASSERT_EQ(v, show::FlameFrames[c.frame][y - c.y0][s.firstColumn + (x - c.x0)]) << x << "," << y;
        }
      }
  }
}

TEST_F(ShowEffects, RetraceWaitAlwaysWaitsForANewRetrace) {
  const pc::Vga& vga = *machine.vga;
  // Into a retrace: the wait must let it end and return at the next start.
  machine.AdvanceTo(vga.NextRetraceChange(machine.now));
  // The first change may have been the end of a retrace; the next one is then a start.
  if (!vga.InRetrace(machine.now)) machine.AdvanceTo(vga.NextRetraceChange(machine.now));
  ASSERT_TRUE(vga.InRetrace(machine.now));
  pc::Ticks retraceStart = machine.now;
  // A little past the start, so that a wait returning at once would measure about 10 ticks instead
  // of a frame.
  machine.Advance(10);
  show::WaitRetrace();
  EXPECT_TRUE(vga.InRetrace(machine.now));
  pc::Ticks frame = pc::kPitInputHz / pc::kRefreshHz;
  EXPECT_NEAR(static_cast<double>(machine.now - retraceStart), static_cast<double>(frame), frame * 0.01);
  // And it returns at the start, within a few port reads.
  pc::Ticks start = machine.now;
  // Called with the retrace still on, so it must again take a whole frame.
  show::WaitRetrace();
  EXPECT_NEAR(static_cast<double>(machine.now - start), static_cast<double>(frame), frame * 0.01);
}

}  // namespace
