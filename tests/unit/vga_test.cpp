// Video adapter ports: DAC index auto-increment, the attribute controller's
// flip-flop and blanking, the CGA mode register, the 3DAh retrace timing and
// the fast-forward of a spinning status poll.
#include <gtest/gtest.h>

#include <vector>

#include "platform/hardware.h"
#include "platform/machine.h"
#include "platform/devices/vga.h"

namespace {

using pc::Adapter;
using pc::Machine;
using pc::MachineConfig;
using pc::ReadPort;
using pc::WritePort;

MachineConfig ConfigFor(Adapter a) {
  MachineConfig c;
  c.adapter = a;
  return c;
}

// The loop a program waits for the retrace with.
void WaitRetrace() {
  // Leaves a retrace already in progress first. Without this loop a call made inside a retrace
  // would return at once, and the frame counts and periods measured below would be wrong.
  while (ReadPort(0x3DA) & 0x08) {
  }
  while (!(ReadPort(0x3DA) & 0x08)) {
  }
}

TEST(VgaDac, WriteAndReadAutoIncrementAcrossEntries) {
  Machine m;
  WritePort(0x3C8, 5);
  for (uint8_t v : {1, 2, 3, 4, 5, 6}) WritePort(0x3C9, v);
  // An entry takes three bytes, so index 5 starts at byte 15, and the six writes fill entries 5
  // and 6, bytes 15 to 20.
  const uint8_t* dac = m.vga->Dac();
  EXPECT_EQ(std::vector<uint8_t>(dac + 15, dac + 21), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));

  WritePort(0x3C7, 5);
  std::vector<uint8_t> read;
  for (int i = 0; i < 6; ++i) read.push_back(ReadPort(0x3C9));
  EXPECT_EQ(read, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(ReadPort(0x3C7) & 0x03, 0x03) << "state after a read index";
  WritePort(0x3C8, 0);
  EXPECT_EQ(ReadPort(0x3C7) & 0x03, 0x00) << "state after a write index";
}

TEST(VgaDac, ComponentsKeepSixBitsAndIndexWrapsAt256) {
  Machine m;
  WritePort(0x3C8, 255);
  // Only the low six bits are kept: 0xFF becomes 0x3F and 0x40 becomes 0. Entry 255 starts at byte
  // 765, so the fourth value is already past the end of the table and wraps.
  for (uint8_t v : {0xFF, 0x40, 0x3F, 0x11, 0x22, 0x33}) WritePort(0x3C9, v);
  const uint8_t* dac = m.vga->Dac();
  EXPECT_EQ(dac[765], 0x3F);
  EXPECT_EQ(dac[766], 0x00);
  EXPECT_EQ(dac[767], 0x3F);
  EXPECT_EQ(dac[0], 0x11) << "the seventh byte goes to entry 0";
  EXPECT_EQ(dac[2], 0x33);
}

TEST(VgaDac, NoDacOnCgaOrEga) {
  struct Case {
    Adapter adapter;
    uint8_t expected;
  };
  // 0x2A fits in six bits, so a VGA returns it unchanged, while an adapter without these ports
  // reads as 0xFF.
  for (Case c : {Case{Adapter::Vga, 0x2A}, Case{Adapter::Ega, 0xFF}, Case{Adapter::Cga, 0xFF}, Case{Adapter::Mda, 0xFF}}) {
    Machine m(ConfigFor(c.adapter));
    WritePort(0x3C8, 7);
    for (int i = 0; i < 3; ++i) WritePort(0x3C9, 0x2A);
    WritePort(0x3C7, 7);
    EXPECT_EQ(ReadPort(0x3C9), c.expected) << "adapter " << int(c.adapter);
  }
}

TEST(VgaDac, ModeSetLoadsTheDefaultPalette) {
  Machine m;
  // Text: colour 6 is brown and 15 white, through the attribute palette.
  const uint8_t* brown = m.vga->TextColourRgb(6);
  EXPECT_EQ((std::vector<uint8_t>(brown, brown + 3)), (std::vector<uint8_t>{42, 21, 0}));
  const uint8_t* white = m.vga->TextColourRgb(15);
  EXPECT_EQ((std::vector<uint8_t>(white, white + 3)), (std::vector<uint8_t>{63, 63, 63}));

  pc::Registers r;
  r.ax = 0x0013;
  pc::CallInterrupt(0x10, r);
  WritePort(0x3C8, 0);
  // Clearing all 256 entries of three bytes makes sure that the colours checked below come from
  // the second mode set and are not left from the first.
  for (int i = 0; i < 768; ++i) WritePort(0x3C9, 0);  // a black palette, as a program sets it
  pc::CallInterrupt(0x10, r);
  const uint8_t* dac = m.vga->Dac();
  EXPECT_EQ((std::vector<uint8_t>(dac + 3 * 6, dac + 3 * 7)), (std::vector<uint8_t>{42, 21, 0})) << "16 text colours first";
  EXPECT_EQ((std::vector<uint8_t>(dac + 3 * 15, dac + 3 * 16)), (std::vector<uint8_t>{63, 63, 63}));
  // Compares the red components of neighbouring entries, so the ramp must rise strictly from entry
  // 16 to 31.
  for (int i = 17; i < 32; ++i) EXPECT_GT(dac[3 * i], dac[3 * (i - 1)]) << "grey ramp at " << i;
  EXPECT_EQ(dac[3 * 31], 63);
  for (int i = 0; i < 768; ++i) EXPECT_LE(dac[i], 63);
}

TEST(AttributeController, StatusReadResetsTheFlipFlopForBlanking) {
  Machine m;
  EXPECT_TRUE(m.vga->DisplayEnabled());
  // Puts the flip-flop in its index state, so that the next write to 3C0h is taken as an index and
  // not as data.
  ReadPort(0x3DA);
  WritePort(0x3C0, 0x00);  // index with PAS clear: blank
  EXPECT_FALSE(m.vga->DisplayEnabled());
  WritePort(0x3C0, 0x20);  // the flip-flop now wants data: no index change
  EXPECT_FALSE(m.vga->DisplayEnabled());
  ReadPort(0x3DA);
  WritePort(0x3C0, 0x20);
  EXPECT_TRUE(m.vga->DisplayEnabled());
}

TEST(AttributeController, ModeControlBitThreeIsBlink) {
  Machine m;
  EXPECT_TRUE(m.vga->BlinkEnabled());
  ReadPort(0x3DA);
  // 0x30 is index 10h plus the PAS bit 0x20. With plain 0x10 the picture would go blank and the
  // DisplayEnabled check below would fail.
  WritePort(0x3C0, 0x30);  // register 10h, PAS kept set
  WritePort(0x3C0, 0x04);  // line graphics only: bright backgrounds
  EXPECT_FALSE(m.vga->BlinkEnabled());
  EXPECT_TRUE(m.vga->DisplayEnabled());
  // The index and data pair brought the flip-flop back to index, so this selects register 10h
  // again without a status read.
  WritePort(0x3C0, 0x30);
  EXPECT_EQ(ReadPort(0x3C1), 0x04) << "VGA reads the register back";
}

TEST(CgaModeRegister, VideoEnableAndBlinkPerAdapter) {
  struct Case {
    Adapter adapter;
    bool follows;  // does 3D8h switch the picture on this adapter?
  };
  for (Case c : {Case{Adapter::Cga, true}, Case{Adapter::Vga, false}, Case{Adapter::Ega, false}}) {
    Machine m(ConfigFor(c.adapter));
    // In 0x21 bit 5 (blink) is set and bit 3 (video) clear; 0x09 is the reverse. Adapters that
    // ignore the port keep both on, hence the negated expectations.
    WritePort(0x3D8, 0x21);  // 80x25, blink, video off
    EXPECT_EQ(m.vga->DisplayEnabled(), !c.follows) << int(c.adapter);
    WritePort(0x3D8, 0x09);  // video on, blink off
    EXPECT_TRUE(m.vga->DisplayEnabled());
    EXPECT_EQ(m.vga->BlinkEnabled(), !c.follows) << int(c.adapter);
  }
}

TEST(CgaModeRegister, ModeSetTurnsThePictureBackOn) {
  Machine m(ConfigFor(Adapter::Cga));
  WritePort(0x3D8, 0x21);
  pc::Registers r;
  r.ax = 0x0003;
  pc::CallInterrupt(0x10, r);
  EXPECT_TRUE(m.vga->DisplayEnabled());
}

TEST(Retrace, FramesPerSecondPerAdapter) {
  struct Case {
    Adapter adapter;
    int hz;
  };
  for (Case c : {Case{Adapter::Vga, 70}, Case{Adapter::Ega, 60}, Case{Adapter::Cga, 60}}) {
    Machine m(ConfigFor(c.adapter));
    // Starts the measured second at the edge of a retrace, so that whole frames are counted.
    WaitRetrace();
    pc::Ticks first = m.now;
    int frames = 0;
    // The time is tested before each wait, so a frame that begins inside the second counts even if
    // it ends at or past the mark.
    while (m.now - first < pc::kPitInputHz) {
      WaitRetrace();
      ++frames;
    }
    EXPECT_EQ(frames, c.hz) << int(c.adapter);
  }
}

TEST(Retrace, WaitReturnsAtTheStartOfARetraceWithFewReads) {
  Machine m;
  m.Advance(5000);  // mid-frame
  for (int i = 0; i < 6; ++i) {
    uint64_t readsBefore = m.portAccessCount;
    WaitRetrace();
    EXPECT_LE(m.portAccessCount - readsBefore, 6u) << "the spin is fast-forwarded";
    // The clock has already moved on by the cost of the last read, so the status it returned
    // belongs to this earlier tick.
    pc::Ticks readAt = m.now - pc::kPortAccessTicks;
    EXPECT_TRUE(m.vga->InRetrace(readAt));
    EXPECT_FALSE(m.vga->InRetrace(readAt - 1)) << "returned at the first tick of the retrace";
  }
}

TEST(Retrace, WaitDuringARetraceWaitsForTheNextOne) {
  Machine m;
  WaitRetrace();
  pc::Ticks start = m.now - 1;
  // The second wait must begin inside a retrace, or the case under test would not arise.
  ASSERT_TRUE(m.vga->InRetrace(m.now));
  WaitRetrace();
  pc::Ticks next = m.now - 1;
  pc::Ticks period = next - start;
  // The division rounds down, so a frame may last one tick more. The 1 taken off both times
  // cancels out.
  EXPECT_GE(period, pc::kPitInputHz / 70);
  EXPECT_LE(period, pc::kPitInputHz / 70 + 1);
}

int timerCount = 0;
void CountTimer() {
  ++timerCount;
  // Without this end of interrupt the timer line would stay in service and its later requests
  // would be held back, leaving the count at 1.
  WritePort(0x20, 0x20);
}

TEST(Retrace, FastForwardDeliversTheInterruptsOnTheWay) {
  Machine m;
  timerCount = 0;
  pc::SetInterruptVector(8, CountTimer);
  WritePort(0x43, 0x36);
  // Mode 3 takes the low byte first: 1193 is 0x04A9, so 0xA9 and then 0x04.
  WritePort(0x40, 1193 & 0xFF);  // about 1000 Hz
  WritePort(0x40, 1193 >> 8);
  // Jumps that skipped the timer's interrupts would leave the count far below 1000. The margin of
  // 20 allows for the first wait, which starts partway through a frame.
  for (int i = 0; i < 70; ++i) WaitRetrace();  // one second
  EXPECT_NEAR(timerCount, 1000, 20);
}

TEST(Retrace, ReadsWithOtherAccessesBetweenDoNotJump) {
  Machine m;
  m.Advance(5000);
  pc::Ticks before = m.now;
  for (int i = 0; i < 10; ++i) {
    ReadPort(0x3DA);
    // A read of another port breaks the run of status polls, so each of the 20 accesses costs just
    // its own ticks.
    ReadPort(0x61);
  }
  EXPECT_EQ(m.now - before, 20 * pc::kPortAccessTicks);
}

TEST(Retrace, DisplayDisabledBitCoversTheRetraceAndEndsInAFrame) {
  Machine m;
  // A loop waiting for bit 0 to clear, then to set, ends within one frame.
  WaitRetrace();
  EXPECT_TRUE(ReadPort(0x3DA) & 0x01) << "blank during the retrace";
  pc::Ticks start = m.now;
  // Leaves the blanking that goes with this retrace, so that the second loop stops at the next
  // time bit 0 rises, which comes while bit 3 is still clear.
  while (ReadPort(0x3DA) & 0x01) {
  }
  while (!(ReadPort(0x3DA) & 0x01)) {
  }
  EXPECT_LT(m.now - start, pc::kPitInputHz / 70);
  EXPECT_FALSE(m.vga->InRetrace(m.now)) << "the blanking starts before the retrace";
}

}  // namespace
