// Documents in quendal: the capture into the page store, through the ANSI
// driver, with its banner and blanking; and the pager over the store.
#include <gtest/gtest.h>

#include "tests/unit/snapshot_lines.h"

#include "tests/unit/temp_directory.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/bios_data.h"
#include "platform/console.h"
#include "platform/vga.h"
#include "platform/hardware.h"
#include "platform/host/test_run.h"
#include "platform/machine.h"
#include "viewer/quendal.h"

namespace {

namespace fs = std::filesystem;

fs::path FreshDirectory(const std::string&) { return MakeTempDirectory("nerith-doc"); }

void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Lines "L001", "L002", ... each ended by CR LF.
std::string NumberedLines(int count) {
  std::string s;
  char buf[16];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(buf, sizeof buf, "L%03d\r\n", i);
    s += buf;
  }
  return s;
}

quendal::PageStore store;

class Capture : public ::testing::Test {
 protected:
  void SetUp() override { dir = FreshDirectory(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  void TearDown() override { fs::remove_all(dir); }

  void Boot(pc::Adapter adapter = pc::Adapter::Vga) {
    pc::MachineConfig config;
    config.drivePath = dir.string();
    config.adapter = adapter;
    machine.reset();
    machine = std::make_unique<pc::Machine>(config);
    machine->portLog = &ports;
    quendal::viewer = quendal::ViewerState{};
    quendal::viewer.pageStore = &store;
    quendal::viewer.adapter = adapter == pc::Adapter::Cga ? quendal::AdapterClass::Cga : quendal::AdapterClass::EgaVga;
    quendal::viewer.entries[0].name.Assign("DOC.ANS");
    std::memset(store.bytes, 0xAA, sizeof store.bytes);  // so that the zeroing shows
  }

  uint16_t CaptureBytes(const std::string& bytes, pc::Adapter adapter = pc::Adapter::Vga) {
    WriteFile(dir / "DOC.ANS", bytes);
    Boot(adapter);
    return quendal::CaptureDocument(0);
  }

  // Cell of a captured page, 1-based column and row.
  uint8_t Char(int page, int column, int row) const { return store.bytes[page * 4000 + ((row - 1) * 80 + column - 1) * 2]; }
  uint8_t Attr(int page, int column, int row) const {
    return store.bytes[page * 4000 + ((row - 1) * 80 + column - 1) * 2 + 1];
  }
  std::string RowText(int page, int row) const {
    std::string s;
    for (int c = 1; c <= 80; ++c) s.push_back(static_cast<char>(Char(page, c, row)));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  bool PageBlank(int page) const {
    for (int row = 1; row <= 25; ++row)
      for (int c = 1; c <= 80; ++c)
        if (Char(page, c, row) != ' ' || Attr(page, c, row) != 0x0F) return false;
    return true;
  }

  fs::path dir;
  std::unique_ptr<pc::Machine> machine;
  std::vector<pc::PortAccess> ports;
};

TEST_F(Capture, PageCountsOfPlainText) {
  struct Case {
    const char* what;
    std::string bytes;
    uint16_t pages;
  } cases[] = {
      {"empty file", "", 1},
      {"23 lines", NumberedLines(23), 1},
      {"24 lines reach row 25 with the last line feed", NumberedLines(24), 2},
      {"30 lines", NumberedLines(30), 2},
      {"48 lines", NumberedLines(48), 3},
      {"nothing after 1Ah", NumberedLines(10) + "\x1A" + NumberedLines(40), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CaptureBytes(c.bytes), c.pages);
  }
}

TEST_F(Capture, PagesHoldTheScreensAsRendered) {
  ASSERT_EQ(CaptureBytes(NumberedLines(30)), 2);
  EXPECT_EQ(RowText(0, 1), "L001");
  EXPECT_EQ(RowText(0, 24), "L024");
  EXPECT_EQ(RowText(0, 25), "");  // captured as the cursor arrived there
  EXPECT_EQ(RowText(1, 1), "L025");
  EXPECT_EQ(RowText(1, 6), "L030");
  // The clearing between pages is white on black.
  EXPECT_EQ(Attr(1, 80, 25), 0x0F);
  // Past the last page the store is zero.
  EXPECT_EQ(Char(2, 1, 1), 0);
  EXPECT_EQ(Attr(15, 80, 25), 0);
}

TEST_F(Capture, EmptyFileIsOneBlankPage) {
  ASSERT_EQ(CaptureBytes(""), 1);
  EXPECT_TRUE(PageBlank(0));
}

TEST_F(Capture, TwentyFourLinesLeaveASecondBlankPage) {
  ASSERT_EQ(CaptureBytes(NumberedLines(24)), 2);
  EXPECT_EQ(RowText(0, 24), "L024");
  EXPECT_TRUE(PageBlank(1));
}

TEST_F(Capture, ClearingMidPageLosesWhatWasDrawn) {
  ASSERT_EQ(CaptureBytes("A\r\nB\r\n\x1b[2JC"), 1);
  EXPECT_EQ(RowText(0, 1), "C");
  EXPECT_EQ(RowText(0, 2), "");
}

TEST_F(Capture, DocumentColoursCarryOverTheSeam) {
  ASSERT_EQ(CaptureBytes("\x1b[1;31;44m" + NumberedLines(24) + "X"), 2);
  EXPECT_EQ(Attr(0, 1, 1), 0x1C);  // bright red on blue
  EXPECT_EQ(Char(1, 1, 1), 'X');
  EXPECT_EQ(Attr(1, 1, 1), 0x1C);
  EXPECT_EQ(Attr(1, 2, 1), 0x0F);  // the rest of the page as the capture cleared it
}

TEST_F(Capture, SeventeenPagesKeepTheFirstSixteen) {
  ASSERT_EQ(CaptureBytes(NumberedLines(17 * 24)), 16);
  EXPECT_EQ(RowText(15, 1), "L361");
  EXPECT_EQ(RowText(15, 24), "L384");
}

TEST_F(Capture, MissingFileChangesNothing) {
  Boot();
  pc::WriteText("menu");
  std::vector<uint8_t> before(pc::MemoryAt(0xB800, 0), pc::MemoryAt(0xB800, 0) + 4000);
  ports.clear();
  EXPECT_EQ(quendal::CaptureDocument(0), 0);
  std::vector<uint8_t> after(pc::MemoryAt(0xB800, 0), pc::MemoryAt(0xB800, 0) + 4000);
  EXPECT_EQ(before, after);
  EXPECT_TRUE(ports.empty());
  EXPECT_EQ(store.bytes[0], 0);  // zeroed all the same
}

// The port writes that blank and unblank the picture, in order.
std::vector<std::pair<uint16_t, uint8_t>> BlankingWrites(const std::vector<pc::PortAccess>& log) {
  std::vector<std::pair<uint16_t, uint8_t>> out;
  for (const pc::PortAccess& a : log)
    if ((a.port == 0x3C0 || a.port == 0x3D8) && a.write) out.push_back({a.port, a.value});
  return out;
}

TEST_F(Capture, BlankingByAdapter) {
  struct Case {
    pc::Adapter adapter;
    uint16_t port;
    uint8_t off, on;
  } cases[] = {{pc::Adapter::Vga, 0x3C0, 0x00, 0x20}, {pc::Adapter::Ega, 0x3C0, 0x00, 0x20}, {pc::Adapter::Cga, 0x3D8, 0x21, 0x29}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    ports.clear();
    ASSERT_EQ(CaptureBytes(NumberedLines(24), c.adapter), 2);
    using W = std::pair<uint16_t, uint8_t>;
    // Off after the first banner, on and off around the banner between the
    // pages, on at the end.
    std::vector<W> expected = {{c.port, c.off}, {c.port, c.on}, {c.port, c.off}, {c.port, c.on}};
    EXPECT_EQ(BlankingWrites(ports), expected);
    if (c.port == 0x3C0) {
      // Each attribute write follows a read of the input status register.
      for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i].port == 0x3C0 && ports[i].write) {
          ASSERT_GT(i, 0u);
          EXPECT_EQ(ports[i - 1].port, 0x3DA);
          EXPECT_FALSE(ports[i - 1].write);
        }
    }
    EXPECT_TRUE(machine->vga->DisplayEnabled());
  }
}

TEST_F(Capture, BannerShowsBetweenPagesForATenthOfASecond) {
  WriteFile(dir / "DOC.ANS", NumberedLines(24));
  Boot();
  std::vector<std::string> seen;
  std::vector<bool> shown;
  // Look at row 11 every 20 ms while the capture runs.
  std::function<void()> look = [&] {
    std::string row;
    for (int c = 35; c <= 48; ++c) row.push_back(static_cast<char>(*pc::MemoryAt(0xB800, static_cast<uint16_t>((10 * 80 + c - 1) * 2))));
    seen.push_back(row);
    shown.push_back(machine->vga->DisplayEnabled());
    machine->ScheduleAt(machine->now + pc::TicksFromMilliseconds(20), look);
  };
  machine->ScheduleAt(machine->now + pc::TicksFromMilliseconds(10), look);
  pc::Ticks start = machine->now;
  ASSERT_EQ(quendal::CaptureDocument(0), 2);
  double ms = static_cast<double>(machine->now - start) * 1000.0 / pc::kPitInputHz;
  EXPECT_NEAR(ms, 200.0, 10.0);  // two banners of 100 ms
  std::string banner;
  for (int i = 0; i < quendal::kConvertingBannerCells; ++i) banner.push_back(static_cast<char>(quendal::ConvertingBanner[2 * i]));
  int bannerLooks = 0, visibleBannerLooks = 0;
  for (size_t i = 0; i < seen.size(); ++i) {
    if (seen[i] == banner) ++bannerLooks;
    if (seen[i] == banner && shown[i]) ++visibleBannerLooks;
  }
  EXPECT_GE(bannerLooks, 8);
  EXPECT_GE(visibleBannerLooks, 4);  // the second banner is shown, the first is not blanked yet either
}

// --- the pager, through the program ------------------------------------------------

class Pager : public ::testing::Test {
 protected:
  void SetUp() override { dir = FreshDirectory(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  void TearDown() override { fs::remove_all(dir); }

  // Opens DOC.ANS from the menu, runs `keys`, snaps, and leaves.
  std::vector<std::string> Run(const std::string& document, const std::string& keys, const std::string& before = "",
                               const std::string& adapter = "vga") {
    WriteFile(dir / "QUENDAL.DAT", "DOC.ANS;Tester;A document;\r\nLOST.ANS;Nobody;Missing;\r\n");
    WriteFile(dir / "DOC.ANS", document);
    pc::InProcessSetup setup;
    setup.dosName = "QUENDAL.EXE";
    std::string script = "+9s" + (before.empty() ? "" : "," + before) + ",Enter,+4s" + (keys.empty() ? "" : "," + keys) + ",snap,Esc,+1s,snap,Esc";
    setup.arguments = {"--pc-drive=" + dir.string(), "--pc-adapter=" + adapter, "--pc-keys=" + script};
    last = pc::RunInProcess(quendal::QuendalMain, setup);
    std::vector<std::string> texts;
    for (const pc::Snapshot& s : last.snapshots) texts.push_back(s.text);
    return texts;
  }

  static std::vector<std::string> Lines(const std::string& text) { return SnapshotLines(text); }
  static int Rows(const std::string& text) {
    size_t at = text.find("rows=");
    return std::stoi(text.substr(at + 5));
  }
  // The marker's column on the track row (the last row), 1-based, or 0.
  static int MarkerColumn(const std::string& text) {
    std::vector<std::string> lines = Lines(text);
    int rows = Rows(text);
    const std::string& attrs = lines[static_cast<size_t>(2 * rows)];  // the last attribute row
    const std::string& chars = lines[static_cast<size_t>(rows)];
    int column = 0;
    for (int c = 0; c < 80; ++c)
      if (attrs.substr(static_cast<size_t>(2 * c), 2) == "74") column = c + 1;
    EXPECT_NE(chars.find("\u2194"), std::string::npos);  // the marker glyph 1Dh
    return column;
  }
  // The window's first row, trimmed: "L001", or "" for a blank store row.
  static std::string WindowRow(const std::string& text, int row = 4) {
    std::string s = Lines(text)[static_cast<size_t>(row)];
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  fs::path dir;
  pc::InProcessRun last;
};

// The store row on the first window row of a numbered plain-text document:
// page p holds lines 24p+1 .. 24p+24 on its rows 0..23 and a blank row 24.
std::string ExpectedWindowRow(int top, int lines) {
  int line = (top / 25) * 24 + top % 25 + 1;
  if (top % 25 == 24 || top >= 400 || line > lines) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "L%03d", line);
  return buf;
}

TEST_F(Pager, MarkerWalksTheTrackOfAOnePageDocument) {
  std::string keys;
  for (int t = 0; t <= 25; ++t) keys += (t ? ",Down" : "") + std::string(",snap");
  keys = keys.substr(1);
  std::vector<std::string> snaps = Run(NumberedLines(10), keys);
  ASSERT_EQ(last.exitCode, 0) << last.errors;
  ASSERT_GE(snaps.size(), 27u);
  for (int t = 0; t <= 25; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(MarkerColumn(snaps[static_cast<size_t>(t)]), 3 + (150 * t + 25) / 50);
  }
  EXPECT_EQ(MarkerColumn(snaps[13]), 42);
  EXPECT_EQ(MarkerColumn(snaps[25]), 78);
  EXPECT_EQ(WindowRow(snaps[25]), "");  // only the zeroed rows after the page
  // One more Down at the end changes nothing.
  EXPECT_EQ(MarkerColumn(snaps[26]), 78);
}

TEST_F(Pager, KeysAtTheLimits) {
  struct Case {
    const char* keys;
    int top;
  } cases[] = {
      {"", 0},
      {"Up", 0},
      {"Down", 1},
      {"End", 75},
      {"End,Down", 75},
      {"End,PgUp", 50},
      {"PgDn", 25},
      {"PgDn,PgDn,PgDn,PgDn", 75},
      {"PgDn,PgUp", 0},
      {"PgDn,Down,PgUp", 1},
      {"PgUp", 0},
      {"End,Home", 0},
      {"O", 75},
      {"O,G", 0},
      {"P", 1},
      {"P,H", 0},
      {"Q", 25},
      {"Q,P,I", 1},
  };
  const int lines = 3 * 24 - 1;  // three pages, 75 lines to scroll
  std::string doc = NumberedLines(lines);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    std::vector<std::string> snaps = Run(doc, c.keys);
    ASSERT_EQ(last.exitCode, 0) << last.errors;
    ASSERT_GE(snaps.size(), 2u);
    EXPECT_EQ(MarkerColumn(snaps[0]), 3 + (150 * c.top + 75) / 150);
    EXPECT_EQ(WindowRow(snaps[0]), ExpectedWindowRow(c.top, lines));
  }
}

TEST_F(Pager, TwoPagesAtLineOneMarkColumnFive) {
  std::vector<std::string> snaps = Run(NumberedLines(30), "Down");
  EXPECT_EQ(MarkerColumn(snaps[0]), 5);
}

TEST_F(Pager, SixteenPagesNeverReadPastTheStore) {
  std::vector<std::string> snaps = Run(NumberedLines(17 * 24), "End");
  ASSERT_EQ(last.exitCode, 0) << last.errors;
  EXPECT_EQ(MarkerColumn(snaps[0]), 78);
  // topLine 400: every window row is past the store and shows blank.
  for (int row = 4; row <= 21; ++row) EXPECT_EQ(WindowRow(snaps[0], row), "") << row;
}

TEST_F(Pager, FiftyLineViewAndBackTo25) {
  struct Case {
    const char* adapter;
    int rows;
  } cases[] = {{"vga", 50}, {"ega", 43}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adapter);
    std::vector<std::string> snaps = Run(NumberedLines(100), "Down", "F1", c.adapter);
    ASSERT_EQ(last.exitCode, 0) << last.errors;
    ASSERT_GE(snaps.size(), 2u);
    EXPECT_EQ(Rows(snaps[0]), c.rows);
    EXPECT_EQ(WindowRow(snaps[0]), "L002");
    // The window's last row on the screen: row 46 on a VGA; the EGA's 43
    // rows cut the layout there.
    int lastRow = std::min(46, c.rows);
    EXPECT_EQ(WindowRow(snaps[0], lastRow), ExpectedWindowRow(1 + lastRow - 4, 100));
    if (c.rows == 50) {
      EXPECT_EQ(MarkerColumn(snaps[0]), 3 + (150 * 1 + 125) / 250);
    }
    // Back in the menu: 25 rows again.
    EXPECT_EQ(Rows(snaps[1]), 25);
  }
}

TEST_F(Pager, MissingFileBeepsLowAndStaysInTheMenu) {
  WriteFile(dir / "QUENDAL.DAT", "LOST.ANS;Nobody;Missing;\r\n");
  pc::InProcessSetup setup;
  setup.dosName = "QUENDAL.EXE";
  setup.logPorts = true;
  setup.arguments = {"--pc-drive=" + dir.string(), "--pc-keys=+9s,Enter,+1s,snap,Esc"};
  pc::InProcessRun run = pc::RunInProcess(quendal::QuendalMain, setup);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.snapshots[0].text.find("LOST.ANS"), std::string::npos);  // still the menu
  // Timer channel 2 at 120 Hz, the gate opened, and closed 200 ms later.
  const uint16_t divisor = 1193181 / 120;
  pc::Ticks on = 0, off = 0;
  for (size_t i = 0; i + 2 < run.portLog.size(); ++i) {
    const pc::PortAccess* a = &run.portLog[i];
    if (a[0].port == 0x43 && a[0].value == 0xB6 && a[1].port == 0x42 && a[1].value == (divisor & 0xFF) && a[2].port == 0x42 &&
        a[2].value == (divisor >> 8))
      on = a[2].at;
    if (on && !off && a[0].port == 0x61 && a[0].write && (a[0].value & 3) == 0 && a[0].at > on) off = a[0].at;
  }
  ASSERT_NE(on, 0u);
  ASSERT_NE(off, 0u);
  EXPECT_NEAR(static_cast<double>(off - on) * 1000.0 / pc::kPitInputHz, 200.0, 2.0);
}

TEST_F(Pager, NamesThatTryToLeaveTheDriveOpenNothing) {
  // The drive is a folder inside the test's own; "X" lies just above it.
  fs::path drive = dir / "drive";
  fs::create_directories(drive);
  WriteFile(dir / "X", "outside the drive\r\n");
  WriteFile(drive / "QUENDAL.DAT", "..\\..\\X;a;up;\r\nC:\\X;a;root;\r\n/etc/passwd;a;host;\r\n");
  pc::InProcessSetup setup;
  setup.dosName = "QUENDAL.EXE";
  setup.arguments = {"--pc-drive=" + drive.string(), "--pc-keys=+9s,Enter,+1s,Down,Enter,+1s,Down,Enter,+1s,snap,Esc"};
  pc::InProcessRun run = pc::RunInProcess(quendal::QuendalMain, setup);
  EXPECT_EQ(run.exitCode, 0);
  // Each Enter beeped and came back to the menu: nothing was shown.
  EXPECT_NE(run.snapshots[0].text.find("/etc/passwd"), std::string::npos);
  EXPECT_EQ(run.snapshots[0].text.find("outside the drive"), std::string::npos);
}

}  // namespace
