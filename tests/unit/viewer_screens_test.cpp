// The viewer's screens on the text page: the intro wipe's steps, length and
// end state, the plain copies of the panels and frame, and DrawField's
// centring around the decoration of the title box.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/bios/bios_data.h"
#include "platform/console/console.h"
#include "platform/machine.h"
#include "viewer/quendal.h"

namespace {

using pc::Machine;

class ViewerScreens : public ::testing::Test {
 protected:
  ViewerScreens() {
    pc::SetTextMode();
    quendal::viewer.lineMode = quendal::LineMode::Lines25;
  }

  // Screen cell (1-based) as character and attribute.
  const uint8_t* Cell(int column, int row) { return pc::TextCell(machine, column - 1, row - 1); }

  // True when `count` cells from screen (column, row) equal the image's cells
  // from (imageColumn, imageRow), all 1-based.
  ::testing::AssertionResult ShowsImage(int row, int column, const uint8_t* image, int imageRow, int imageColumn,
                                        int count) {
    const uint8_t* want = image + (imageRow - 1) * quendal::kImageRowBytes + (imageColumn - 1) * 2;
    for (int i = 0; i < count; ++i) {
      const uint8_t* got = Cell(column + i, row);
      if (got[0] != want[2 * i] || got[1] != want[2 * i + 1])
        return ::testing::AssertionFailure() << "screen row " << row << " column " << column + i;
    }
    return ::testing::AssertionSuccess();
  }

  uint64_t ElapsedMs(pc::Ticks since) { return pc::MillisecondsFromTicks(machine.now - since); }

  Machine machine;
};

// What the screen shows at moments inside the wipe: cells of a screen row
// that must equal cells of an image row.
struct WipeMoment {
  uint32_t atMs;  // after the wipe began
  int screenRow, screenColumn;
  const uint8_t* image;
  int imageRow, imageColumn, count;
  const char* what;
};

TEST_F(ViewerScreens, IntroWipeSlidesInTheSplashThenTheMenuPanelThenRaisesTheTitle) {
  using namespace quendal;
  std::vector<uint8_t> modeSetRow(pc::TextCell(machine, 0, 0), pc::TextCell(machine, 0, 0) + kImageRowBytes);
  const WipeMoment moments[] = {
      // 41 steps of the splash done (k = 79 .. 39): columns 40-80 hold its first 41 cells.
      {405, 1, 40, SplashScreen, 1, 1, 41, "splash entering, top row"},
      {405, 25, 40, SplashScreen, 25, 1, 41, "splash entering, bottom row"},
      {405, 12, 1, modeSetRow.data(), 1, 1, 39, "left of the splash still blank"},
      {1500, 5, 1, SplashScreen, 5, 1, 80, "splash shown whole"},
      // The menu panel slides over rows 9-25 only.
      {2800 + 405, 9, 40, MenuPanel, 1, 1, 41, "menu panel entering"},
      {2800 + 405, 9, 1, SplashScreen, 9, 1, 39, "splash left of the panel"},
      {2800 + 405, 8, 1, SplashScreen, 8, 1, 80, "splash above the panel"},
      // The title's first row appears on row 8 and climbs.
      {4300 + 20, 8, 1, TitlePanel, 1, 1, 80, "title's first row on row 8"},
      {4300 + 20, 7, 1, SplashScreen, 7, 1, 80, "splash above the rising title"},
      {4300 + 60, 7, 1, TitlePanel, 1, 1, 80, "title's first row on row 7"},
      {4300 + 60, 8, 1, TitlePanel, 2, 1, 80, "title's second row on row 8"},
  };
  pc::Ticks start = machine.now;
  std::vector<std::string> failures;
  for (const WipeMoment& m : moments) {
    machine.ScheduleAt(start + pc::TicksFromMilliseconds(m.atMs), [&, m] {
      auto ok = ShowsImage(m.screenRow, m.screenColumn, m.image, m.imageRow, m.imageColumn, m.count);
      if (!ok) failures.push_back(std::string(m.what) + " at " + std::to_string(m.atMs) + " ms: " + ok.message());
    });
  }
  IntroWipe();
  for (const std::string& f : failures) ADD_FAILURE() << f;

  // 160 slide steps of 10 ms, 8 rise steps of 40 ms, pauses of 2000, 700
  // and 100 ms.
  EXPECT_EQ(ElapsedMs(start), 4720u);
  for (int row = 1; row <= 8; ++row) EXPECT_TRUE(ShowsImage(row, 1, TitlePanel, row, 1, 80));
  for (int row = 9; row <= 25; ++row) EXPECT_TRUE(ShowsImage(row, 1, MenuPanel, row - 8, 1, 80));
}

TEST_F(ViewerScreens, KeysTypedDuringTheWipeWaitForTheMenu) {
  pc::Ticks start = machine.now;
  machine.ScheduleAt(start + pc::TicksFromMilliseconds(1000), [&] { machine.bios->PushKey(0x4800); });
  machine.ScheduleAt(start + pc::TicksFromMilliseconds(4500), [&] { machine.bios->PushKey(0x1C0D); });
  quendal::IntroWipe();
  ASSERT_TRUE(machine.bios->KeyAvailable());
  EXPECT_EQ(quendal::ReadKeyCode(), quendal::kKeyUp);
  EXPECT_EQ(quendal::ReadKeyCode(), quendal::kKeyEnter);
  EXPECT_FALSE(machine.bios->KeyAvailable());
}

TEST_F(ViewerScreens, DrawMenuPanelsCopiesBothPanelsAtOnce) {
  pc::Ticks start = machine.now;
  quendal::DrawMenuPanels();
  EXPECT_EQ(machine.now, start);
  for (int row = 1; row <= 8; ++row) EXPECT_TRUE(ShowsImage(row, 1, quendal::TitlePanel, row, 1, 80));
  for (int row = 9; row <= 25; ++row) EXPECT_TRUE(ShowsImage(row, 1, quendal::MenuPanel, row - 8, 1, 80));
}

TEST_F(ViewerScreens, DocumentFrameFooterFollowsTheLineMode) {
  struct Case {
    quendal::LineMode mode;
    int footerRow;
    int untouchedRow;
  } cases[] = {{quendal::LineMode::Lines25, 22, 47}, {quendal::LineMode::Lines50, 47, 22}};
  for (const Case& c : cases) {
    std::memset(pc::TextCell(machine, 0, 0), 0, 50 * quendal::kImageRowBytes);
    quendal::viewer.lineMode = c.mode;
    quendal::DrawDocumentFrame();
    for (int row = 1; row <= 3; ++row) EXPECT_TRUE(ShowsImage(row, 1, quendal::DocumentHeader, row, 1, 80));
    for (int i = 0; i < 4; ++i)
      EXPECT_TRUE(ShowsImage(c.footerRow + i, 1, quendal::DocumentFooter, i + 1, 1, 80)) << c.footerRow;
    EXPECT_EQ(Cell(1, c.untouchedRow)[0], 0) << "nothing drawn at row " << c.untouchedRow;
    EXPECT_EQ(Cell(1, c.untouchedRow + 3)[0], 0);
  }
  quendal::viewer.lineMode = quendal::LineMode::Lines25;
}

// DrawField on the menu screen: where the text lands, what is cleared, and
// that the decoration on rows 18 and 19 survives.
struct FieldCase {
  uint8_t x, y, width;
  int length;
  int firstColumn;  // where the text starts
  int written;      // characters written (the cut on row 19)
  int clearedTo;    // last column of the clearing
};

TEST_F(ViewerScreens, DrawFieldCentresTheTextAndLeavesTheDecorationAlone) {
  const FieldCase cases[] = {
      {17, 13, 28, 0, 31, 0, 44},   {17, 13, 28, 1, 31, 1, 44},   {17, 13, 28, 28, 17, 28, 44},
      {17, 13, 28, 29, 17, 29, 44}, {17, 13, 28, 30, 16, 30, 44},  // 30 reaches the box's left edge
      {49, 13, 30, 0, 64, 0, 78},   {49, 13, 30, 1, 64, 1, 78},   {49, 13, 30, 30, 49, 30, 78},
      {49, 18, 30, 0, 64, 0, 76},   {49, 18, 30, 29, 50, 27, 76}, {49, 18, 30, 30, 49, 28, 76},  // cut before the decoration
      {49, 19, 30, 0, 64, 0, 69},   {49, 19, 30, 10, 59, 10, 69}, {49, 19, 30, 11, 59, 11, 69},
      {49, 19, 30, 12, 58, 12, 69}, {49, 19, 30, 20, 54, 16, 69}, {49, 19, 30, 30, 49, 21, 69},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE("x " + std::to_string(c.x) + " row " + std::to_string(c.y) + " length " + std::to_string(c.length));
    quendal::DrawMenuPanels();
    std::vector<uint8_t> before(pc::TextCell(machine, 0, c.y - 1), pc::TextCell(machine, 0, c.y - 1) + 160);
    std::string text;
    for (int i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
    pc::SetTextBackground(7);
    pc::SetTextColor(0);
    quendal::DrawField(c.x, c.y, 15, c.width, text);
    for (int column = 1; column <= 80; ++column) {
      const uint8_t* got = Cell(column, c.y);
      int i = column - c.firstColumn;
      if (i >= 0 && i < c.written) {
        EXPECT_EQ(got[0], static_cast<uint8_t>(text[i])) << "column " << column;
        EXPECT_EQ(got[1], 0x7F) << "column " << column;
      } else if (column >= c.x && column <= c.clearedTo) {
        EXPECT_EQ(got[0], ' ') << "column " << column;
        EXPECT_EQ(got[1], 0x70) << "column " << column;
      } else {
        EXPECT_EQ(got[0], before[2 * (column - 1)]) << "column " << column << " changed";
        EXPECT_EQ(got[1], before[2 * (column - 1) + 1]) << "column " << column << " changed";
      }
    }
  }
}

// A long author reaches past the 28 cleared columns: column 45 for 29 or
// 30 characters, and column 16, the author box's left edge, for 30. The
// next, shorter author drawn on the row must leave the panel's own cells
// there, not the long one's first and last letters.
TEST_F(ViewerScreens, DrawFieldLeavesNoLettersOfALongerAuthorBehind) {
  for (int length : {29, 30}) {
    SCOPED_TRACE("author of " + std::to_string(length));
    quendal::DrawMenuPanels();
    pc::SetTextBackground(7);
    pc::SetTextColor(0);
    quendal::DrawField(17, 13, 15, 28, std::string(static_cast<size_t>(length), 'W'));
    quendal::DrawField(17, 13, 15, 28, "Moth");
    EXPECT_TRUE(ShowsImage(13, 16, quendal::MenuPanel, 5, 16, 1));
    EXPECT_TRUE(ShowsImage(13, 45, quendal::MenuPanel, 5, 45, 2));
  }
}

}  // namespace
