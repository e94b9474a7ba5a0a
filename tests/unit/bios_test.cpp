// BIOS: power-on state, INT 10h video services per adapter, INT 15h wait.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/bios/bios_data.h"
#include "platform/console/console_device.h"
#include "platform/hardware.h"
#include "platform/machine.h"
#include "platform/devices/vga.h"

namespace {

using pc::Adapter;
using pc::Machine;
using pc::MachineConfig;
using pc::Registers;

MachineConfig ConfigFor(Adapter a) {
  MachineConfig c;
  c.adapter = a;
  return c;
}

// Calls INT 10h and returns the registers as the service left them, so a test can also see which
// ones were not touched. It takes no machine: the call acts on the Machine the test has made,
// which must be alive.
Registers Video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  pc::CallInterrupt(0x10, r);
  return r;
}

// A text cell is a character byte followed by its attribute byte; this reads the characters.
// Trailing spaces are dropped, so a blank row gives "", while leading spaces stay.
std::string RowText(Machine& m, int row, int columns = 80) {
  std::string s;
  for (int c = 0; c < columns; ++c) s += static_cast<char>(*pc::TextCell(m, c, row));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Writes straight into memory, past the video services and without a bounds check, so address +
// count must lie inside the machine's memory.
void Fill(Machine& m, uint32_t address, uint32_t count, uint8_t value) {
  std::memset(m.memory.data() + address, value, count);
}

TEST(BiosPowerOn, DevicesAndDataArea) {
  Machine m;
  EXPECT_EQ(m.pic.Mask(), 0xFC) << "timer and keyboard lines open";
  EXPECT_EQ(m.vectors[8], pc::BiosTimerInterrupt);
  EXPECT_EQ(m.vectors[9], pc::BiosKeyboardInterrupt);
  // The full 16-bit count of 65536 gives the usual timer rate of about 18.2 ticks a second, on
  // which the INT 15h tests below rely.
  EXPECT_EQ(m.pit.ReloadOf(0), 65536u);
  EXPECT_EQ(pc::VideoMode(m), 0x03);
  EXPECT_EQ(pc::TextRows(m), 25);
  EXPECT_EQ(pc::TextColumns(m), 80);
  EXPECT_EQ(pc::CursorColumnOf(m), 0);
  EXPECT_EQ(pc::CursorRowOf(m), 0);
  EXPECT_TRUE(pc::CursorVisible(m));
  EXPECT_EQ(*pc::TextCell(m, 79, 24), ' ');
  EXPECT_EQ(*(pc::TextCell(m, 79, 24) + 1), 0x07);
  EXPECT_EQ(m.now, 0u) << "power-on costs no virtual time";
}

// What the adapter probe of a program sees: INT 10h AH=12h BL=10h, then the
// CRT base in the data area.
TEST(Int10, EgaVgaInformationPerAdapter) {
  struct Case {
    Adapter adapter;
    uint16_t bx;  // after the call, from BX = AA10h
    uint16_t crtBase;
  };
  for (Case c : {Case{Adapter::Vga, 0x0003, 0x3D4}, Case{Adapter::Ega, 0x0003, 0x3D4},
                 Case{Adapter::Cga, 0xAA10, 0x3D4}, Case{Adapter::Mda, 0xAA10, 0x3B4}}) {
    Machine m(ConfigFor(c.adapter));
    // BX and CX go in with marker values. An adapter without this service leaves both as they
    // were, and that is how a program tells CGA and MDA from EGA and VGA.
    Registers r = Video(0x1200, 0xAA10, 0x1234);
    EXPECT_EQ(r.bx, c.bx) << int(c.adapter);
    EXPECT_EQ(r.cx, c.bx == 0xAA10 ? 0x1234 : 0x0009) << int(c.adapter);
    EXPECT_EQ(m.ReadWord(pc::kBdaCrtBase), c.crtBase) << int(c.adapter);
    Video(0x0003);  // a mode set keeps the base
    EXPECT_EQ(m.ReadWord(pc::kBdaCrtBase), c.crtBase) << int(c.adapter);
  }
}

TEST(Int10, AlternatePrintScreenChangesNothing) {
  for (Adapter a : {Adapter::Vga, Adapter::Cga}) {
    Machine m(ConfigFor(a));
    Registers r = Video(0x1200, 0x0020, 0x1111, 0x2222);
    EXPECT_EQ(r.ax, 0x1200);
    EXPECT_EQ(r.bx, 0x0020);
    EXPECT_EQ(r.cx, 0x1111);
    EXPECT_EQ(pc::TextRows(m), 25);
  }
}

TEST(Int10, TextModeSetClearsTheWholeTextAreaAndResetsTheDataArea) {
  Machine m;
  // Makes everything dirty that the mode set must put right: the whole text area, the cursor's
  // place and shape, and the active page. The mode set has to come last.
  Fill(m, pc::kTextBase, 0x8000, 0x41);
  pc::SetCursorOf(m, 10, 12);
  Video(0x0100, 0, 0x2000);
  Video(0x0500 | 1);
  Video(0x0003);
  for (uint32_t i = 0; i < 0x8000; i += 2) {
    ASSERT_EQ(m.ReadByte(pc::kTextBase + i), ' ') << i;
    ASSERT_EQ(m.ReadByte(pc::kTextBase + i + 1), 0x07) << i;
  }
  EXPECT_EQ(m.ReadByte(pc::kTextBase + 0x8000), 0) << "the clear stays inside the text area";
  EXPECT_EQ(pc::CursorColumnOf(m), 0);
  EXPECT_EQ(pc::CursorRowOf(m), 0);
  EXPECT_TRUE(pc::CursorVisible(m));
  EXPECT_EQ(m.ReadByte(pc::kBdaActivePage), 0);
  EXPECT_EQ(m.ReadWord(pc::kBdaPageStart), 0);
  EXPECT_EQ(pc::TextRows(m), 25);
}

TEST(Int10, Mode13ClearsTheFrameAndBitSevenKeepsMemory) {
  Machine m;
  // Fills and checks the full 64 KiB, 1536 bytes more than the 64000 of the visible frame, so the
  // clear must reach past the picture.
  Fill(m, pc::kGraphicsBase, 0x10000, 0x55);
  Video(0x0013);
  EXPECT_EQ(pc::VideoMode(m), 0x13);
  EXPECT_EQ(pc::TextColumns(m), 40);
  for (uint32_t i = 0; i < 0x10000; ++i) ASSERT_EQ(m.ReadByte(pc::kGraphicsBase + i), 0) << i;

  Fill(m, pc::kGraphicsBase, 64000, 0x77);
  // 93h is mode 13h with bit 7 set, which asks for memory to be kept. The same holds for 83h
  // below, and the mode is then reported as 03h, without the bit.
  Video(0x0093);
  EXPECT_EQ(m.ReadByte(pc::kGraphicsBase + 63999), 0x77);
  Fill(m, pc::kTextBase, 4000, 0x42);
  Video(0x0083);
  EXPECT_EQ(pc::VideoMode(m), 0x03);
  EXPECT_EQ(m.ReadByte(pc::kTextBase + 3999), 0x42);
}

TEST(Int10, Mode13ExistsOnlyOnVga) {
  for (Adapter a : {Adapter::Ega, Adapter::Cga, Adapter::Mda}) {
    Machine m(ConfigFor(a));
    Video(0x0013);
    EXPECT_EQ(pc::VideoMode(m), 0x03) << int(a);
  }
}

TEST(Int10, EightByEightFontRowsPerAdapter) {
  struct Case {
    Adapter adapter;
    int rows;
  };
  // The rows follow from the scan lines of the text screen: 400 / 8 = 50 on VGA and 350 / 8 = 43
  // on EGA, rounded down. CGA and MDA ignore the font call and stay at 25.
  for (Case c : {Case{Adapter::Vga, 50}, Case{Adapter::Ega, 43}, Case{Adapter::Cga, 25}, Case{Adapter::Mda, 25}}) {
    Machine m(ConfigFor(c.adapter));
    Video(0x0100, 0, 0x2000);  // cursor off, as a viewer keeps it
    Video(0x0500);
    Video(0x1112, 0x0000);
    Video(0x1200, 0x0020);
    EXPECT_EQ(pc::TextRows(m), c.rows) << int(c.adapter);
    if (c.rows != 25) {
      EXPECT_EQ(m.ReadWord(pc::kBdaCharHeight), 8) << int(c.adapter);
      EXPECT_TRUE(pc::CursorVisible(m)) << "loading a font brings the cursor back";
    }
    Video(0x0003);
    EXPECT_EQ(pc::TextRows(m), 25) << "the mode set loads the normal font";
  }
}

TEST(Int10, FontInModeThirteenIsIgnored) {
  Machine m;
  Video(0x0013);
  Video(0x1112);
  EXPECT_EQ(pc::TextRows(m), 25);
}

TEST(Int10, CursorShapePositionAndPage) {
  Machine m;
  struct ShapeCase {
    uint16_t cx;
    bool visible;
  };
  // CH is the first line of the cursor and CL the last. Bit 5 of CH hides it (2000h, 2607h), and
  // so does a first line below the last one (0706h). The value is read back as it was set, even
  // when hidden.
  for (ShapeCase c : {ShapeCase{0x2000, false}, ShapeCase{0x0607, true}, ShapeCase{0x0706, false},
                      ShapeCase{0x000F, true}, ShapeCase{0x2607, false}}) {
    Video(0x0100, 0, c.cx);
    EXPECT_EQ(pc::CursorVisible(m), c.visible) << std::hex << c.cx;
    EXPECT_EQ(Video(0x0300).cx, c.cx);
  }
  Video(0x0200, 0x0000, 0, 0x1804);  // page 0: row 24, column 4
  Video(0x0200, 0x0100, 0, 0x0102);  // page 1
  // Both positions are read back after both were set, so a page must keep its own cursor. Page 0
  // is still active, so the machine's cursor is the one at column 4, row 24.
  EXPECT_EQ(Video(0x0300, 0x0000).dx, 0x1804);
  EXPECT_EQ(Video(0x0300, 0x0100).dx, 0x0102);
  EXPECT_EQ(pc::CursorColumnOf(m), 4);
  EXPECT_EQ(pc::CursorRowOf(m), 24);

  Video(0x0502);
  EXPECT_EQ(m.ReadByte(pc::kBdaActivePage), 2);
  // Pages lie 1000h bytes apart, so page 2 starts at 2 * 1000h = 2000h. Asking for page 8 changes
  // nothing, as the pages are 0 to 7.
  EXPECT_EQ(m.ReadWord(pc::kBdaPageStart), 0x2000);
  Video(0x0508);  // no such page
  EXPECT_EQ(m.ReadByte(pc::kBdaActivePage), 2);
  Video(0x0500);
  EXPECT_EQ(m.ReadWord(pc::kBdaPageStart), 0);

  Registers r = Video(0x0F00);
  EXPECT_EQ(r.Al(), 0x03);
  EXPECT_EQ(r.Ah(), 80);
  EXPECT_EQ(r.Bh(), 0);
}

TEST(Int10, TeletypeControlsWrapAndScroll) {
  Machine m;
  auto type = [](const std::string& s) {
    // The inner cast matters where char is signed: a character from 80h up would otherwise be
    // sign-extended and overwrite the 0Eh in AH.
    for (char c : s) Video(static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c)));
  };
  // A and B are written, BS goes back to column 1 and C replaces B. The bell moves nothing, then
  // CR and LF lead to row 1.
  type("AB\bC\a\r\nxyz");
  EXPECT_EQ(RowText(m, 0), "AC");
  EXPECT_EQ(RowText(m, 1), "xyz");
  EXPECT_EQ(pc::CursorColumnOf(m), 3);
  type("\r\b");
  EXPECT_EQ(pc::CursorColumnOf(m), 0) << "BS stops at the left edge";

  pc::SetCursorOf(m, 78, 3);
  // 1 and 2 fill columns 78 and 79, and 3 goes to the start of row 4.
  type("123");
  EXPECT_EQ(RowText(m, 3), std::string(78, ' ') + "12");
  EXPECT_EQ(RowText(m, 4), "3") << "wraps at the last column";

  // At the bottom row a line feed scrolls; the new row takes the attribute
  // of the cell under the cursor.
  pc::SetCursorOf(m, 0, 24);
  *(pc::TextCell(m, 0, 24) + 1) = 0x1E;
  type("bottom\r\n");
  EXPECT_EQ(RowText(m, 23), "bottom");
  EXPECT_EQ(RowText(m, 0), "xyz") << "row 1 moved up";
  EXPECT_EQ(RowText(m, 24), "");
  // Column 40 was not given 1Eh by the test, so finding it there shows that the whole new row took
  // the attribute from the cell at column 0.
  EXPECT_EQ(*(pc::TextCell(m, 40, 24) + 1), 0x1E);
  EXPECT_EQ(pc::CursorRowOf(m), 24);
  EXPECT_EQ(pc::CursorColumnOf(m), 0);

  // Writing the lower-right cell scrolls with that cell's attribute.
  pc::SetCursorOf(m, 79, 24);
  *(pc::TextCell(m, 79, 24) + 1) = 0x4F;
  type("!");
  EXPECT_EQ(*pc::TextCell(m, 79, 23), '!');
  EXPECT_EQ(*(pc::TextCell(m, 0, 24) + 1), 0x4F);
  EXPECT_EQ(pc::CursorRowOf(m), 24);
  EXPECT_EQ(pc::CursorColumnOf(m), 0);
}

TEST(Int10, TeletypeBellSoundsAndDrawsNothing) {
  Machine m;
  std::vector<pc::PortAccess> log;
  m.portLog = &log;
  pc::Ticks before = m.now;
  Video(0x0E07);
  EXPECT_EQ(*pc::TextCell(m, 0, 0), ' ');
  EXPECT_EQ(pc::CursorColumnOf(m), 0);
  EXPECT_GE(m.now - before, pc::TicksFromMilliseconds(pc::kBellMs));
  bool speakerOn = false;
  // The speaker sounds only with both low bits of port 61h set, so one write with both is the sign
  // that the bell was turned on.
  for (const pc::PortAccess& a : log)
    if (a.write && a.port == 0x61 && (a.value & 0x03) == 0x03) speakerOn = true;
  EXPECT_TRUE(speakerOn);
  EXPECT_EQ(m.systemControl.Value() & 0x03, 0) << "and stops again";
  // The log is declared after the machine and so is destroyed before it. Detaching it keeps the
  // machine from holding a pointer to a vector that is gone.
  m.portLog = nullptr;
}

TEST(Int10, TeletypeFromACursorOffTheScreenStaysOnIt) {
  Machine m;
  Video(0x0200, 0, 0, 0x3090);  // row 48, column 144 of an 80x25 screen
  // The position is limited to row 24, column 79 when the character is written. Passing the last
  // column then scrolls, which takes the Q up to row 23.
  Video(0x0E00 | 'Q');
  EXPECT_EQ(*pc::TextCell(m, 79, 23), 'Q') << "written in the lower-right cell, then scrolled";
  EXPECT_EQ(pc::CursorRowOf(m), 24);
  EXPECT_EQ(pc::CursorColumnOf(m), 0);
}

TEST(Int10, TeletypeScrollsAtTheFiftiethRowInTheFiftyLineView) {
  Machine m;
  Video(0x1112);
  // Row 49 is the bottom with the 8x8 font, so the line feed must scroll there. The limit has to
  // come from the current row count, not from a fixed 25.
  pc::SetCursorOf(m, 0, 49);
  Video(0x0E00 | 'x');
  Video(0x0E0A);
  EXPECT_EQ(pc::CursorRowOf(m), 49);
  EXPECT_EQ(RowText(m, 48), "x");
}

TEST(Int10, BlinkIntensityOnEgaAndVgaOnly) {
  struct Case {
    Adapter adapter;
    bool changes;
  };
  for (Case c : {Case{Adapter::Vga, true}, Case{Adapter::Ega, true}, Case{Adapter::Cga, false}}) {
    Machine m(ConfigFor(c.adapter));
    Video(0x1003, 0x0000);
    // Blinking is on after power-on. BL = 0 turns it off where the adapter can do so, and bit 5 of
    // the mode byte in the data area must follow. On CGA both stay as they were.
    EXPECT_EQ(m.vga->BlinkEnabled(), !c.changes) << int(c.adapter);
    EXPECT_EQ((m.ReadByte(pc::kBdaModeControl) & 0x20) == 0, c.changes) << int(c.adapter);
    Video(0x1003, 0x0001);
    EXPECT_TRUE(m.vga->BlinkEnabled());
  }
}

TEST(Int10, BrightBackgroundMachineStartsWithBlinkOff) {
  MachineConfig c;
  c.iceColours = true;
  Machine m(c);
  EXPECT_FALSE(m.vga->BlinkEnabled());
  // A mode set must not bring blinking back on a machine configured for bright backgrounds.
  Video(0x0003);
  EXPECT_FALSE(m.vga->BlinkEnabled());
}

TEST(Int15, WaitAdvancesTheClockOnEveryProcessorClass) {
  for (int cpu = 1; cpu <= 4; ++cpu) {
    MachineConfig c;
    c.cpuClass = cpu;
    Machine m(c);
    pc::Ticks before = m.now;
    Registers r;
    r.ax = 0x8600;
    // CX:DX is the wait in microseconds: 0007A120h = 500000. At about 54.9 ms a tick, that is 9
    // whole timer ticks.
    r.cx = 0x0007;  // 500,000 us
    r.dx = 0xA120;
    // Set beforehand, so that the cleared flag below must come from the call.
    r.carry = true;
    pc::CallInterrupt(0x15, r);
    EXPECT_EQ(m.now - before, pc::TicksFromMicroseconds(500000)) << "cpu " << cpu;
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(m.ReadWord(pc::kBdaTicks), 9) << "the timer ticked during the wait";
  }
}

TEST(Int15, WaitWithInterruptsOffStillTicksAndRestoresTheFlag) {
  Machine m;
  pc::DisableInterrupts();
  Registers r;
  r.ax = 0x8600;
  r.cx = 0x000F;  // 1,000,000 us
  r.dx = 0x4240;
  pc::CallInterrupt(0x15, r);
  // One second holds 18 whole ticks. They must be counted although the caller has interrupts off,
  // and the flag must be off again afterwards.
  EXPECT_EQ(m.ReadWord(pc::kBdaTicks), 18);
  EXPECT_FALSE(m.interruptsEnabled);
}

TEST(Int15, OtherFunctionsAreRefused) {
  Machine m;
  Registers r;
  // A function that is not provided answers with carry set and 86h in AH, which replaces the
  // function number 88h.
  r.ax = 0x8800;
  pc::CallInterrupt(0x15, r);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.Ah(), 0x86);
}

}  // namespace
