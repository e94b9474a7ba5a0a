// The console device behind DOS standard output: the ANSI driver (cursor
// moves, erases, colours, modes, controls, malformed input) and the plain
// teletype used when no driver is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/bios/bios_data.h"
#include "platform/console/console_device.h"
#include "platform/machine.h"

namespace {

using pc::Machine;

// Every cell starts as this marker, so that erased and untouched cells differ.
constexpr uint8_t kMarkChar = '.';
// 0x1E differs from the 0x07 the driver draws and erases with by default, so a cell that still
// holds the marker pair shows that nothing wrote there.
constexpr uint8_t kMarkAttr = 0x1E;

// One expected screen cell. Columns and rows count from 1 as in the ANSI sequences themselves, so
// the test takes one off each before it calls the 0-based TextCell.
struct Cell {
  int column;  // 1-based
  int row;
  uint8_t character;
  uint8_t attribute;
};

// Text memory holds two bytes a cell, character first and attribute second, 80 cells a row. Column
// 10 of row 2 (1-based) is cell 89 and starts at byte 178. The cursor is not moved, and rows past
// `rows` keep what they held.
void FillScreen(Machine& m, int rows) {
  for (int i = 0; i < 80 * rows; ++i) {
    m.memory[pc::kTextBase + 2 * i] = kMarkChar;
    m.memory[pc::kTextBase + 2 * i + 1] = kMarkAttr;
  }
}

pc::MachineConfig Config(bool ansi) {
  pc::MachineConfig c;
  c.ansiDriver = ansi;
  return c;
}

// The default argument gives derived fixtures without a constructor the ANSI driver; Teletype
// passes false instead. The constructor marks 25 rows, so a test that wants more has to mark them
// itself through Use50Rows.
class ConsoleDeviceTest : public ::testing::Test {
 protected:
  explicit ConsoleDeviceTest(bool ansi = true) : machine(Config(ansi)) { FillScreen(machine, 25); }

  // The length comes from the view, so zero bytes inside a std::string reach the device. A plain
  // literal passed here would end at its first zero byte, because the view measures it as a C
  // string.
  void Feed(std::string_view bytes) {
    machine.consoleDevice->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // Moves the BIOS cursor behind the device's back, without sending it a sequence, so it works the
  // same with and without the driver and leaves a half-read sequence alone.
  void Place(int column, int row) { pc::SetCursorOf(machine, column - 1, row - 1); }
  int Column() const { return pc::CursorColumnOf(machine) + 1; }
  int Row() const { return pc::CursorRowOf(machine) + 1; }
  uint8_t Char(int column, int row) { return pc::TextCell(machine, column - 1, row - 1)[0]; }
  uint8_t Attr(int column, int row) { return pc::TextCell(machine, column - 1, row - 1)[1]; }
  // The BIOS data area stores the number of rows less one, hence 49. All 50 rows are marked again,
  // which also wipes what a test drew earlier, so call this before feeding text.
  void Use50Rows() {
    machine.WriteByte(pc::kBdaRowsMinusOne, 49);
    FillScreen(machine, 50);
  }

  // GoogleTest builds a new fixture object for each TEST_F, so colours, saved cursor and bell
  // timing start over with every test but persist between the Feed calls inside one.
  Machine machine;
};

class AnsiDriver : public ConsoleDeviceTest {};

// One row of the table: place the cursor, write `input` in a single call, then compare the cursor
// and the listed cells. With an empty cell list only the cursor is checked. `input` is a
// std::string so that it may hold zero bytes.
struct SequenceCase {
  const char* name;
  int startColumn, startRow;
  std::string input;
  int column, row;           // cursor afterwards
  std::vector<Cell> cells;   // cells checked afterwards
};

// Kept apart from the text that follows because a \x escape takes in every hex digit after it:
// "\x1bA" would be read as one number, not as ESC and A. Being a std::string, it also lets + join
// the pieces.
const std::string kEsc = "\x1b";

// Names appear in the failure trace, so keep them distinct. Wrap off from column 78 shows the
// pattern: A and B fill columns 78 and 79, C lands on 80 and D overwrites it, leaving the cursor
// on 80. In the parameter-bound cases, fifteen "0;" make 31 the 16th parameter, which still
// counts; sixteen make it the 17th, which is dropped.
std::vector<SequenceCase> SequenceCases() {
  // A cell expected as M, A must have been left untouched.
  const uint8_t M = kMarkChar, A = kMarkAttr;
  // Attributes are background times 16 plus foreground, with bold as bit 3 and blink as bit 7. For
  // 33;45;1;5 yellow is 6, plus 8 for bold gives E; magenta is 5, plus 8 for blink gives D: 0xDE.
  // Reverse swaps the two colours but leaves bold with the foreground, so 1;7;34;43 gives 6 + 8
  // over 1: 0x1E.
  return {
      // Cursor position: defaults, zeros, clamping, huge parameters.
      {"CUP no parameters homes", 10, 10, kEsc + "[H", 1, 1, {}},
      {"CUP row and column", 10, 10, kEsc + "[5;10H", 10, 5, {}},
      {"HVP like CUP", 10, 10, kEsc + "[7;3f", 3, 7, {}},
      {"CUP missing row is 1", 10, 10, kEsc + "[;5H", 5, 1, {}},
      {"CUP row only", 10, 10, kEsc + "[4H", 1, 4, {}},
      {"CUP zeros are defaults", 10, 10, kEsc + "[0;0H", 1, 1, {}},
      {"CUP beyond the screen clamps", 10, 10, kEsc + "[99;200H", 80, 25, {}},
      {"CUP huge parameter clamps", 10, 10, kEsc + "[99999999999999;3H", 3, 25, {}},
      {"CUP writes nothing", 10, 10, kEsc + "[2;2H", 2, 2, {{2, 2, M, A}}},
      // Relative moves stop at the edges and never wrap or scroll.
      {"CUU by n", 10, 10, kEsc + "[3A", 10, 7, {}},
      {"CUU default 1", 10, 10, kEsc + "[A", 10, 9, {}},
      {"CUU 0 means 1", 10, 10, kEsc + "[0A", 10, 9, {}},
      {"CUU stops at the top", 10, 10, kEsc + "[50A", 10, 1, {}},
      {"CUD by n", 10, 10, kEsc + "[3B", 10, 13, {}},
      {"CUD stops at the bottom, no scroll", 10, 25, kEsc + "[5B", 10, 25, {{1, 1, M, A}}},
      {"CUF by n", 10, 10, kEsc + "[5C", 15, 10, {}},
      {"CUF stops at the last column", 10, 10, kEsc + "[200C", 80, 10, {}},
      {"CUF at the last column stays", 80, 10, kEsc + "[C", 80, 10, {}},
      {"CUB by n", 10, 10, kEsc + "[4D", 6, 10, {}},
      {"CUB stops at column 1", 10, 10, kEsc + "[99D", 1, 10, {}},
      // Erase in display.
      {"ED 2 clears and homes", 10, 10, kEsc + "[2J", 1, 1, {{1, 1, ' ', 0x07}, {80, 25, ' ', 0x07}, {10, 10, ' ', 0x07}}},
      {"ED 2 in the driver's colours", 10, 10, kEsc + "[1;33;41m" + kEsc + "[2J", 1, 1, {{40, 12, ' ', 0x4E}}},
      {"ED 0 from the cursor to the end", 10, 10, kEsc + "[J", 10, 10,
       {{9, 10, M, A}, {10, 10, ' ', 0x07}, {80, 25, ' ', 0x07}, {1, 1, M, A}}},
      {"ED 0 explicit", 10, 10, kEsc + "[0J", 10, 10, {{9, 10, M, A}, {1, 11, ' ', 0x07}}},
      {"ED 1 from the start to the cursor", 10, 10, kEsc + "[1J", 10, 10,
       {{1, 1, ' ', 0x07}, {10, 10, ' ', 0x07}, {11, 10, M, A}, {80, 25, M, A}}},
      {"ED 3 unknown: nothing", 10, 10, kEsc + "[3J", 10, 10, {{1, 1, M, A}, {10, 10, M, A}}},
      // Erase in line.
      {"EL 0 to the end of the row", 10, 10, kEsc + "[K", 10, 10,
       {{9, 10, M, A}, {10, 10, ' ', 0x07}, {80, 10, ' ', 0x07}, {1, 11, M, A}}},
      {"EL 1 from the row start", 10, 10, kEsc + "[1K", 10, 10,
       {{1, 10, ' ', 0x07}, {10, 10, ' ', 0x07}, {11, 10, M, A}, {80, 9, M, A}}},
      {"EL 2 the whole row", 10, 10, kEsc + "[2K", 10, 10,
       {{1, 10, ' ', 0x07}, {80, 10, ' ', 0x07}, {80, 9, M, A}, {1, 11, M, A}}},
      {"EL at the last column", 80, 3, kEsc + "[K", 80, 3, {{80, 3, ' ', 0x07}, {79, 3, M, A}, {1, 4, M, A}}},
      // Colours: each parameter acts on the state, the attribute is rebuilt.
      {"SGR foreground", 1, 1, kEsc + "[31mX", 2, 1, {{1, 1, 'X', 0x04}}},
      {"SGR bold foreground", 1, 1, kEsc + "[1;31mX", 2, 1, {{1, 1, 'X', 0x0C}}},
      {"SGR background", 1, 1, kEsc + "[32;44mX", 2, 1, {{1, 1, 'X', 0x12}}},
      {"SGR everything at once", 1, 1, kEsc + "[33;45;1;5mX", 2, 1, {{1, 1, 'X', 0xDE}}},
      {"SGR reverse of the default", 1, 1, kEsc + "[7mX", 2, 1, {{1, 1, 'X', 0x70}}},
      {"SGR reverse keeps bold in bit 3", 1, 1, kEsc + "[1;7;34;43mX", 2, 1, {{1, 1, 'X', 0x1E}}},
      {"SGR concealed shows the background", 1, 1, kEsc + "[8;32;41mX", 2, 1, {{1, 1, 'X', 0x44}}},
      {"SGR concealed hides bold text too", 1, 1, kEsc + "[1;8;32;41mX", 2, 1, {{1, 1, 'X', 0x44}}},
      {"SGR black on black", 1, 1, kEsc + "[30;40mX", 2, 1, {{1, 1, 'X', 0x00}}},
      {"SGR 0 resets", 1, 1, kEsc + "[1;5;7;31m" + kEsc + "[0mX", 2, 1, {{1, 1, 'X', 0x07}}},
      {"SGR no parameter resets", 1, 1, kEsc + "[1;31m" + kEsc + "[mX", 2, 1, {{1, 1, 'X', 0x07}}},
      {"SGR missing parameter counts as 0", 1, 1, kEsc + "[1;31;mX", 2, 1, {{1, 1, 'X', 0x07}}},
      {"SGR reset then colour in one", 1, 1, kEsc + "[1;31m" + kEsc + "[0;32mX", 2, 1, {{1, 1, 'X', 0x02}}},
      {"SGR underline does nothing on colour", 1, 1, kEsc + "[4mX", 2, 1, {{1, 1, 'X', 0x07}}},
      {"SGR 256-colour form acts as 5 and 1", 1, 1, kEsc + "[38;5;1mX", 2, 1, {{1, 1, 'X', 0x8F}}},
      {"SGR unknown codes do nothing", 1, 1, kEsc + "[2;22;27;39;49;90;107mX", 2, 1, {{1, 1, 'X', 0x07}}},
      {"SGR state accumulates", 1, 1, kEsc + "[36mX" + kEsc + "[1mY" + kEsc + "[44mZ", 4, 1,
       {{1, 1, 'X', 0x03}, {2, 1, 'Y', 0x0B}, {3, 1, 'Z', 0x1B}}},
      // Save and restore.
      {"restore goes to the saved place", 10, 10, kEsc + "[5;6H" + kEsc + "[s" + kEsc + "[20;30H" + kEsc + "[u", 6, 5, {}},
      {"restore before any save homes", 10, 10, kEsc + "[u", 1, 1, {}},
      {"restore keeps the colours", 10, 10, kEsc + "[s" + kEsc + "[31m" + kEsc + "[uX", 11, 10, {{10, 10, 'X', 0x04}}},
      // Mode 7: wrap off overwrites the last column; screen modes are ignored.
      {"wrap off with =", 78, 3, kEsc + "[=7lABCD", 80, 3, {{80, 3, 'D', 0x07}, {79, 3, 'B', 0x07}, {1, 4, M, A}}},
      {"wrap off with ?", 78, 3, kEsc + "[?7lABCD", 80, 3, {{80, 3, 'D', 0x07}, {1, 4, M, A}}},
      {"wrap off without prefix", 78, 3, kEsc + "[7lABCD", 80, 3, {{80, 3, 'D', 0x07}, {1, 4, M, A}}},
      {"wrap back on", 80, 3, kEsc + "[=7l" + kEsc + "[=7hAB", 2, 4, {{80, 3, 'A', 0x07}, {1, 4, 'B', 0x07}}},
      {"screen mode set ignored", 10, 10, kEsc + "[=1h" + kEsc + "[=13h" + kEsc + "[=0l", 10, 10, {}},
      // Wrap and scroll.
      {"long run wraps row after row", 1, 1, std::string(80, 'a') + std::string(80, 'b') + "cd", 3, 3,
       {{80, 1, 'a', 0x07}, {1, 2, 'b', 0x07}, {80, 2, 'b', 0x07}, {2, 3, 'd', 0x07}, {3, 3, M, A}}},
      {"long run with wrap off ends on the last column", 70, 3, kEsc + "[=7l" + std::string(20, 'a') + "Z", 80, 3,
       {{79, 3, 'a', 0x07}, {80, 3, 'Z', 0x07}, {1, 4, M, A}}},
      {"glyph in the last column wraps at once", 80, 3, "A", 1, 4, {{80, 3, 'A', 0x07}, {1, 4, M, A}}},
      {"80 glyphs then CR LF leave a blank row", 1, 1, std::string(80, 'x') + "\r\n", 1, 3, {{80, 1, 'x', 0x07}, {1, 2, M, A}}},
      {"lower-right glyph scrolls", 80, 25, "Z", 1, 25, {{80, 24, 'Z', 0x07}, {1, 25, ' ', 0x07}, {80, 25, ' ', 0x07}}},
      {"LF on the bottom row scrolls, column kept", 10, 25, "\n", 10, 25, {{10, 24, M, A}, {10, 25, ' ', 0x07}}},
      {"scroll fills in the driver's colours", 10, 25, kEsc + "[44m\n", 10, 25, {{1, 25, ' ', 0x17}}},
      {"scroll moves rows up", 1, 25, kEsc + "[1;1HTOP" + kEsc + "[2;1HSECOND" + kEsc + "[25;1H\n", 1, 25,
       {{1, 1, 'S', 0x07}, {1, 24, M, A}}},
      // Control bytes.
      {"TAB to the next stop", 1, 1, "\t", 9, 1, {{1, 1, M, A}, {8, 1, M, A}}},
      {"TAB from a stop", 9, 1, "\t", 17, 1, {}},
      {"TAB from mid-way", 12, 1, "\t", 17, 1, {}},
      {"TAB stops at the last column", 76, 1, "\t\t", 80, 1, {{76, 1, M, A}}},
      {"BS moves left without erasing", 5, 1, "\b", 4, 1, {{4, 1, M, A}}},
      {"BS stops at column 1", 1, 2, "\b", 1, 2, {}},
      {"CR returns without LF", 10, 5, "\r", 1, 5, {}},
      {"LF keeps the column", 10, 5, "\n", 10, 6, {}},
      {"other controls are glyphs", 1, 1, std::string("\x01\x0c\x7f\x1a\x00\xff", 6), 7, 1,
       {{1, 1, 0x01, 0x07}, {2, 1, 0x0C, 0x07}, {3, 1, 0x7F, 0x07}, {4, 1, 0x1A, 0x07}, {5, 1, 0x00, 0x07}, {6, 1, 0xFF, 0x07}}},
      {"lone ESC is a glyph", 1, 1, kEsc + "A", 3, 1, {{1, 1, 0x1B, 0x07}, {2, 1, 'A', 0x07}}},
      {"ESC ESC [ H: first drawn, then home", 10, 10, kEsc + kEsc + "[H", 1, 1, {{10, 10, 0x1B, 0x07}}},
      // Unknown and malformed sequences are swallowed whole.
      {"unknown finals swallowed", 1, 1, "a" + kEsc + "[5zb" + kEsc + "[?25lc", 4, 1,
       {{1, 1, 'a', 0x07}, {2, 1, 'b', 0x07}, {3, 1, 'c', 0x07}, {4, 1, M, A}}},
      {"intermediate byte swallowed", 10, 10, kEsc + "[0;40 Dx", 11, 10, {{10, 10, 'x', 0x07}}},
      {"device status not answered", 10, 10, kEsc + "[6n", 10, 10, {{10, 10, M, A}}},
      {"key redefinition refused", 10, 10, kEsc + "[65;66px", 11, 10, {{10, 10, 'x', 0x07}}},
      {"24-bit colour swallowed", 1, 1, kEsc + "[1;255;0;0tX", 2, 1, {{1, 1, 'X', 0x07}}},
      {"colon sub-parameters swallowed", 1, 1, kEsc + "[38:5:1mX", 2, 1, {{1, 1, 'X', 0x07}}},
      {"late private marker swallowed", 1, 1, kEsc + "[1?mX", 2, 1, {{1, 1, 'X', 0x07}}},
      {"private SGR swallowed", 1, 1, kEsc + "[?1mX", 2, 1, {{1, 1, 'X', 0x07}}},
      {"private cursor move swallowed", 10, 10, kEsc + "[>5C", 10, 10, {}},
      {"digits after an intermediate swallowed", 10, 10, kEsc + "[ 5C", 10, 10, {}},
      {"CR inside a sequence ends it", 10, 3, kEsc + "[12\rX", 2, 3, {{1, 3, 'X', 0x07}}},
      {"ESC inside a sequence starts anew", 10, 10, kEsc + "[5" + kEsc + "[2C", 12, 10, {{10, 10, M, A}}},
      {"high byte inside a sequence ends it", 1, 1, kEsc + "[31;5\x80X", 3, 1, {{1, 1, 0x80, 0x07}, {2, 1, 'X', 0x07}}},
      {"DCS string is not a sequence", 1, 1, kEsc + "Pq" + kEsc + "\\", 6, 1, {{1, 1, 0x1B, 0x07}, {2, 1, 'P', 0x07}, {4, 1, 0x1B, 0x07}, {5, 1, '\\', 0x07}}},
      // Parameter bounds.
      {"16th parameter kept", 1, 1, kEsc + "[" + [] { std::string s; for (int i = 0; i < 15; ++i) s += "0;"; return s; }() + "31mX", 2, 1,
       {{1, 1, 'X', 0x04}}},
      {"17th parameter ignored", 1, 1, kEsc + "[" + [] { std::string s; for (int i = 0; i < 16; ++i) s += "0;"; return s; }() + "31mX", 2, 1,
       {{1, 1, 'X', 0x07}}},
      {"thousand-digit parameter", 10, 10, kEsc + "[" + std::string(1000, '9') + "C", 80, 10, {}},
      {"a hundred thousand parameters", 10, 10, kEsc + "[" + [] { std::string s; for (int i = 0; i < 100000; ++i) s += "7;"; return s; }() + "H", 7, 7, {}},
  };
}

TEST_F(AnsiDriver, Sequences) {
  // The checks are EXPECTs, so one failing case does not hide those after it, and the two nested
  // traces name both the case and the cell.
  for (const SequenceCase& c : SequenceCases()) {
    SCOPED_TRACE(c.name);
    Machine m;  // each case on a fresh machine: the driver keeps state
    FillScreen(m, 25);
    // The start position goes in through the BIOS cursor, not through a sequence, so the case's
    // input is the first thing the driver ever reads.
    pc::SetCursorOf(m, c.startColumn - 1, c.startRow - 1);
    m.consoleDevice->Write(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size());
    EXPECT_EQ(pc::CursorColumnOf(m) + 1, c.column);
    EXPECT_EQ(pc::CursorRowOf(m) + 1, c.row);
    for (const Cell& cell : c.cells) {
      SCOPED_TRACE("cell " + std::to_string(cell.column) + "," + std::to_string(cell.row));
      const uint8_t* p = pc::TextCell(m, cell.column - 1, cell.row - 1);
      EXPECT_EQ(p[0], cell.character);
      EXPECT_EQ(p[1], cell.attribute);
    }
  }
}

TEST_F(AnsiDriver, EveryColourMapsToItsAttributeBits) {
  // ANSI order black red green yellow blue magenta cyan white.
  const uint8_t expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // Foreground i is paired with background 7 - i, so both tables are walked in one pass. For i = 1
  // the sequence is 31;46: red is 4, cyan is 3, and the attribute is 0x34. Each round draws one X,
  // which is why round i is found in column i + 1.
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    Feed(kEsc + "[3" + std::to_string(i) + ";4" + std::to_string(7 - i) + "mX");
    EXPECT_EQ(Attr(i + 1, 1), expected[i] | (expected[7 - i] << 4));
  }
}

TEST_F(AnsiDriver, StateCarriesOverBetweenWrites) {
  // The driver is resident: colours and a sequence split over two writes
  // (as the viewer writes one byte per call) go on where they were.
  Feed(kEsc + "[1;3");
  // Joined to the first piece this reads 1;32: green is 2, bold adds 8, giving the 0x0A expected
  // below.
  Feed("2m");
  // The second sequence is cut even between ESC and the bracket. Put together it is 5;7H, row 5
  // and column 7, because the row comes first.
  Feed(kEsc);
  Feed("[");
  Feed("5;");
  Feed("7HX");
  EXPECT_EQ(Char(7, 5), 'X');
  EXPECT_EQ(Attr(7, 5), 0x0A);
  EXPECT_EQ(machine.consoleDevice->DriverAttribute(), 0x0A);
}

TEST_F(AnsiDriver, ContinuesFromTheBiosCursor) {
  Feed(kEsc + "[10;10H");
  Place(3, 20);  // someone else (a clear, INT 10h) moved the cursor
  // X goes to column 3 and moves the cursor to 4, two forward make 6, and Y there leaves it on 7.
  // Had the driver kept its own position, X would have landed at 10,10.
  Feed("X" + kEsc + "[2C" + "Y");
  EXPECT_EQ(Char(3, 20), 'X');
  EXPECT_EQ(Char(6, 20), 'Y');
  EXPECT_EQ(Column(), 7);
  EXPECT_EQ(Row(), 20);
}

// After the drop the driver must read the next byte as plain text. The "a" takes column 1, so
// "1mb" fills columns 2 to 4, and the colour that 31m would have set must not show in the
// attribute.
TEST_F(AnsiDriver, DroppedPendingSequenceDoesNotSwallowTheNextText) {
  Feed("a" + kEsc + "[3");
  machine.consoleDevice->DropPendingSequence();
  Feed("1mb");
  EXPECT_EQ(Char(2, 1), '1');
  EXPECT_EQ(Char(3, 1), 'm');
  EXPECT_EQ(Attr(3, 1), 0x07);

  // The same with only ESC pending. The bracket appears in column 5, straight after the "b", so
  // the dropped ESC was not drawn either; H then takes column 6 and the cursor ends on 7.
  Feed(kEsc);
  machine.consoleDevice->DropPendingSequence();
  Feed("[H");
  EXPECT_EQ(Char(5, 1), '[');
  EXPECT_EQ(Column(), 7);
}

TEST_F(AnsiDriver, FiftyRowScreen) {
  Use50Rows();
  // Row 99 is clamped to the row count in the BIOS data area, here 50, not to a fixed 25.
  Feed(kEsc + "[99;1H");
  EXPECT_EQ(Row(), 50);
  Feed("\n");  // scrolls on row 50, not on row 25
  EXPECT_EQ(Row(), 50);
  // The old bottom row, still marked, has moved up to row 49, and row 50 is the new blank one.
  EXPECT_EQ(Char(1, 49), kMarkChar);
  EXPECT_EQ(Char(1, 50), ' ');
  Feed(kEsc + "[2J");
  EXPECT_EQ(Char(80, 50), ' ');
  EXPECT_EQ(Attr(80, 50), 0x07);
}

TEST_F(AnsiDriver, RestoredCursorIsCutToASmallerScreen) {
  Use50Rows();
  Feed(kEsc + "[45;10H" + kEsc + "[s");
  // The screen has to shrink between save and restore: saved row 45 no longer exists, so the
  // restore must limit it to 25 while column 10 is kept.
  machine.WriteByte(pc::kBdaRowsMinusOne, 24);
  Feed(kEsc + "[u");
  EXPECT_EQ(Row(), 25);
  EXPECT_EQ(Column(), 10);
}

TEST_F(AnsiDriver, BellSoundsTheSpeakerAndDrawsNothing) {
  std::vector<pc::PortAccess> log;
  // The machine keeps a plain pointer to this local vector, so it is set back to null before the
  // checks and before the vector goes out of scope.
  machine.portLog = &log;
  Place(5, 5);
  pc::Ticks before = machine.now;
  Feed("\a");
  machine.portLog = nullptr;
  EXPECT_EQ(Column(), 5);
  EXPECT_EQ(Char(5, 5), kMarkChar);
  // Simulated time, not wall time: the Write call itself moves the machine's clock on for the
  // length of the bell.
  EXPECT_GE(machine.now - before, pc::TicksFromMilliseconds(pc::kBellMs));
  bool on = false, offAfterOn = false;
  for (const pc::PortAccess& a : log) {
    if (!a.write || a.port != pc::kSpeakerPort) continue;
    // Bits 0 and 1 of the speaker port are the gate of timer channel 2 and the speaker data line;
    // a tone needs both. Off is counted only once on has been seen, so an early write that clears
    // the bits cannot pass for the end of the bell.
    if ((a.value & 3) == 3) on = true;
    if (on && (a.value & 3) == 0) offAfterOn = true;
  }
  EXPECT_TRUE(on);
  EXPECT_TRUE(offAfterOn);
  // Channel 2 of the timer drives the speaker, so its reload value sets the pitch.
  EXPECT_EQ(machine.pit.ReloadOf(2), pc::kBellDivisor);
  EXPECT_EQ(machine.systemControl.Value() & 3, 0);
}

// Bells close together sound once: thousands of BEL bytes take no more
// time than one, and the next bell after the gap sounds again.
TEST_F(AnsiDriver, BellsWithinTheGapAreSilentAndTakeNoTime) {
  pc::Ticks start = machine.now;
  // The counter is compared with this starting value, so the test does not rely on it being zero.
  uint64_t sounded = machine.consoleDevice->BellsSounded();
  Feed(std::string(20000, '\a'));
  EXPECT_EQ(machine.consoleDevice->BellsSounded(), sounded + 1);
  // The 100 ms of slack leave room for the other bytes' handling, yet 20000 bells sounded one
  // after another would be far beyond it.
  EXPECT_LT(machine.now - start, pc::TicksFromMilliseconds(pc::kBellMs + 100));
  machine.Advance(pc::TicksFromMilliseconds(pc::kBellMinimumGapMs));
  // The gap has passed, so the first of these sounds and the second falls into the new gap: one
  // more bell, two in all.
  Feed("\a\a");
  EXPECT_EQ(machine.consoleDevice->BellsSounded(), sounded + 2);
  // The BIOS teletype's bell keeps the same gap.
  pc::Ticks before = machine.now;
  // No time is added before this call, so it falls within the gap opened by the last bell. The
  // count staying put shows that both paths share one gap.
  machine.bios->Teletype(0x07);
  EXPECT_EQ(machine.consoleDevice->BellsSounded(), sounded + 2);
  EXPECT_LT(machine.now - before, pc::TicksFromMilliseconds(1));
}

TEST_F(AnsiDriver, ReportsItselfInstalled) { EXPECT_TRUE(machine.consoleDevice->AnsiInstalled()); }

// --- random and real input ------------------------------------------------

constexpr uint32_t kPageBytes = 80 * 25 * 2;
// 4096 bytes are a little over 25 rows of 160 bytes, so a write up to a whole 25-row screen too
// low still lands in the guard.
constexpr uint32_t kGuardBytes = 4096;
constexpr uint8_t kGuard = 0xA5;

// Writes a guard pattern just past the visible page and checks it later:
// a writer that leaves the screen spoils it.
void SetGuard(Machine& m, uint32_t pageBytes) {
  std::fill_n(m.memory.begin() + pc::kTextBase + pageBytes, kGuardBytes, kGuard);
}
// Pass the same pageBytes as to SetGuard; another value would look at bytes that were never
// filled.
bool GuardIntact(const Machine& m, uint32_t pageBytes) {
  auto begin = m.memory.begin() + pc::kTextBase + pageBytes;
  return std::all_of(begin, begin + kGuardBytes, [](uint8_t b) { return b == kGuard; });
}

// Random bytes, weighted towards what sequences are made of.
std::string RandomInput(std::mt19937& rng, size_t length) {
  // Pieces are whole fragments such as ESC with its bracket or long digit runs, since single
  // random bytes would seldom form a sequence.
  static const std::string kPieces[] = {"\x1b", "\x1b[", "[", ";", "0", "1", "7", "9", "99", "9999999",
                                        "H", "f", "A", "B", "C", "D", "J", "K", "m", "s", "u", "h", "l",
                                        "=", "?", ":", " ", "\r", "\n", "\t", "\b", "x"};
  std::string s;
  // `length` is a minimum: the last piece is added whole, so the result can be up to six bytes
  // longer when it is the seven nines. One draw in four adds a raw byte of any value, zero
  // included.
  while (s.size() < length) {
    if (rng() % 4 == 0) {
      s += static_cast<char>(rng() & 0xFF);
    } else {
      s += kPieces[rng() % std::size(kPieces)];
    }
  }
  return s;
}

TEST(AnsiDriverRandom, CursorStaysOnTheScreen) {
  struct Case {
    bool ansi;
    int rows;
  };
  // The teletype is run on 25 rows only; the driver is run on both heights.
  for (Case c : {Case{true, 25}, Case{true, 50}, Case{false, 25}}) {
    SCOPED_TRACE(std::string(c.ansi ? "driver " : "teletype ") + std::to_string(c.rows));
    Machine m(Config(c.ansi));
    m.WriteByte(pc::kBdaRowsMinusOne, static_cast<uint8_t>(c.rows - 1));
    uint32_t pageBytes = 80 * c.rows * 2;
    SetGuard(m, pageBytes);
    // A fixed seed makes a failing round repeatable, and seeding anew per case gives all three the
    // same bytes.
    std::mt19937 rng(12345);
    // The machine lives on through all rounds, so a sequence cut off at the end of one chunk goes
    // on in the next.
    for (int round = 0; round < 2000; ++round) {
      std::string chunk = RandomInput(rng, 1 + rng() % 200);
      m.consoleDevice->Write(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
      // ASSERT ends the test at the first bad round; later rounds would only repeat the damage.
      ASSERT_LT(pc::CursorColumnOf(m), 80) << "round " << round;
      ASSERT_LT(pc::CursorRowOf(m), c.rows) << "round " << round;
    }
    EXPECT_TRUE(GuardIntact(m, pageBytes));
  }
}

// The environment variable wins even when it is set but empty; the path is then no directory and
// the corpus test skips itself.
std::filesystem::path CorpusDirectory() {
  if (const char* dir = std::getenv("NERITH_CORPUS_DIR")) return dir;
  return std::filesystem::path(NERITH_SOURCE_DIR) / ".." / "shared" / "corpus" / "ansi";
}

TEST(AnsiDriverCorpus, RealArtStaysOnTheScreen) {
  std::filesystem::path dir = CorpusDirectory();
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // The README describes the corpus and is not art, so it is neither played nor counted.
    if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each file gets its own machine, so colours, wrap mode or an unfinished sequence from one
    // picture cannot leak into the next.
    Machine m;
    SetGuard(m, kPageBytes);
    // A byte per write, as the viewer's capture hands it over, so that the
    // cursor is looked at after every byte.
    size_t offScreen = 0;
    for (uint8_t b : bytes) {
      m.consoleDevice->Write(&b, 1);
      if (pc::CursorColumnOf(m) >= 80 || pc::CursorRowOf(m) >= 25) ++offScreen;
    }
    // Counting first gives one failure per file with the number of bad positions, not one failure
    // per byte.
    EXPECT_EQ(offScreen, 0u);
    EXPECT_TRUE(GuardIntact(m, kPageBytes));
    ++files;
  }
  // A directory that exists but holds no art must fail here; otherwise the loop would pass without
  // having tested anything.
  EXPECT_GT(files, 0);
}

// --- the teletype (no driver installed) -------------------------------------

class Teletype : public ConsoleDeviceTest {
 protected:
  Teletype() : ConsoleDeviceTest(false) {}
};

TEST_F(Teletype, EscapeIsDrawnAndAttributesStay) {
  Place(10, 10);
  // Without the driver ESC is an ordinary glyph, so three characters are drawn in columns 10 to 12
  // and the cursor ends on 13, where the driver would have gone home.
  Feed(kEsc + "[H");
  EXPECT_EQ(Column(), 13);
  EXPECT_EQ(Row(), 10);
  EXPECT_EQ(Char(10, 10), 0x1B);
  EXPECT_EQ(Char(11, 10), '[');
  EXPECT_EQ(Char(12, 10), 'H');
  EXPECT_EQ(Attr(10, 10), kMarkAttr);  // the teletype writes characters only
  EXPECT_FALSE(machine.consoleDevice->AnsiInstalled());
}

TEST_F(Teletype, Controls) {
  struct Case {
    const char* name;
    int startColumn, startRow;
    std::string input;
    int column, row;
  };
  // Tab stops are columns 1, 9, 17 and so on to 73. From column 75 the next would be 81, so six
  // spaces fill columns 75 to 80 and the last one wraps to the next row; the driver's TAB stops at
  // column 80 instead.
  const Case cases[] = {
      {"CR", 10, 5, "\r", 1, 5},
      {"LF keeps the column", 10, 5, "\n", 10, 6},
      {"BS", 10, 5, "\b", 9, 5},
      {"BS at column 1", 1, 5, "\b", 1, 5},
      {"TAB expanded to the next stop", 3, 5, "\t", 9, 5},
      {"TAB at the last stop wraps like spaces", 75, 5, "\t", 1, 6},
      {"form feed is a glyph", 10, 5, "\x0c", 11, 5},
      {"last column wraps", 80, 5, "x", 1, 6},
  };
  // All cases share one machine. That works because each places the cursor first, only the cursor
  // is checked, and nothing here comes near the bottom row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Place(c.startColumn, c.startRow);
    Feed(c.input);
    EXPECT_EQ(Column(), c.column);
    EXPECT_EQ(Row(), c.row);
  }
}

TEST_F(Teletype, TabWritesSpaces) {
  Place(3, 1);
  Feed("\t");
  // From column 3 to the stop at 9 the teletype writes six real spaces, columns 3 to 8, where the
  // driver's TAB only moves the cursor.
  for (int col = 3; col <= 8; ++col) EXPECT_EQ(Char(col, 1), ' ') << col;
  EXPECT_EQ(Char(9, 1), kMarkChar);
}

TEST_F(Teletype, ScrollTakesTheAttributeUnderTheCursor) {
  // TextCell counts from 0, so this is column 5 of row 25, the cell the cursor is placed on next.
  // Only that cell has 0x4F, so finding it in column 1 of the new row shows where the fill came
  // from.
  pc::TextCell(machine, 4, 24)[1] = 0x4F;
  Place(5, 25);
  Feed("\n");
  EXPECT_EQ(Row(), 25);
  EXPECT_EQ(Attr(1, 25), 0x4F);
  EXPECT_EQ(Char(1, 25), ' ');
  EXPECT_EQ(Attr(5, 24), 0x4F);  // the old bottom row moved up

  // The same for a scroll caused by wrapping. Z is drawn in the last cell and keeps its 0x2A, then
  // the new row is filled with that attribute; the rest of the bottom row held 0x4F, so 0x2A can
  // only come from this cell.
  pc::TextCell(machine, 79, 24)[1] = 0x2A;
  Place(80, 25);
  Feed("Z");
  EXPECT_EQ(Column(), 1);
  EXPECT_EQ(Row(), 25);
  EXPECT_EQ(Char(80, 24), 'Z');
  EXPECT_EQ(Attr(40, 25), 0x2A);
}

}  // namespace
