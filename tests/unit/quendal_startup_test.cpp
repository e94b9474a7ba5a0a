// quendal from its start to its end: the option word, the adapter and ANSI
// probes, the memory check, the catalogue failure, the closing lines and
// Ctrl-Break, run in-process on a headless machine and read from snapshots.
#include <gtest/gtest.h>

#include "tests/unit/snapshot_lines.h"

#include "tests/unit/temp_directory.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/test_run.h"
#include "viewer/quendal.h"

namespace {

namespace fs = std::filesystem;

// Each test runs the whole viewer once or more through Start, with a scripted key list and machine
// settings given as --pc- arguments, and then checks the exit code and the screens the run left
// behind. Snapshots taken by "snap" in the key script show the start-up lines while the program is
// still running; the exit screen shows what remains afterwards. Screen turns either text into rows
// and attributes that can be searched. Row numbers are 1-based and 0 means not found, so a test
// establishes that a row exists before it does arithmetic on it or reads its colour.
const std::string kSamples = std::string(NERITH_SOURCE_DIR) + "/samples";

// A snapshot text, split into its header, its screen rows and attributes.
struct Screen {
  std::string header;
  std::vector<std::string> rows;   // UTF-8, row 1 first
  std::vector<std::string> attrs;  // two hex digits a cell

  // An empty text leaves the header and both lists empty, so every row search returns 0 and the
  // cursor counts as hidden.
  explicit Screen(const std::string& text) {
    std::vector<std::string> lines = SnapshotLines(text);
    if (lines.empty()) return;
    header = lines.front();
    lines.erase(lines.begin());
    size_t n = lines.size() / 2;
    rows.assign(lines.begin(), lines.begin() + static_cast<long>(n));
    attrs.assign(lines.begin() + static_cast<long>(n), lines.begin() + static_cast<long>(2 * n));
  }
  // 1-based row that begins with `text` (after blanks), or 0.
  int RowStarting(const std::string& text) const {
    // The comparison starts at byte 0 of the row and the topmost match wins. It works on UTF-8
    // bytes, so a search text may itself begin with a box character.
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].compare(0, text.size(), text) == 0) return static_cast<int>(i + 1);
    return 0;
  }
  // Accepts the text at any offset, for output whose column is not fixed, such as the ^C echo.
  int RowHolding(const std::string& text) const {
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].find(text) != std::string::npos) return static_cast<int>(i + 1);
    return 0;
  }
  // Attribute of column 1 of a 1-based row.
  int FirstAttribute(int row) const { return std::stoi(attrs[static_cast<size_t>(row - 1)].substr(0, 2), nullptr, 16); }
  bool CursorVisible() const { return header.find("cursor-visible=1") != std::string::npos; }
};

struct ViewerRun {
  pc::InProcessRun result;
  Screen Exit() const { return Screen(result.ExitScreen()); }
  // at() throws when the script took fewer snapshots than asked for, so a run that ended too early
  // fails the test instead of reading past the end.
  Screen Snap(size_t i) const { return Screen(result.snapshots.at(i).text); }
};

// The drive argument goes in front of the caller's, so words meant for the program keep their
// order at the end of the list. An empty configure leaves the machine settings to the arguments.
ViewerRun Start(std::vector<std::string> arguments, const std::string& drive = kSamples,
          std::function<void(pc::MachineConfig&)> configure = {}) {
  pc::InProcessSetup setup;
  setup.dosName = "QUENDAL.EXE";
  arguments.insert(arguments.begin(), "--pc-drive=" + drive);
  setup.arguments = arguments;
  setup.configure = std::move(configure);
  return ViewerRun{pc::RunInProcess(quendal::QuendalMain, setup)};
}

struct OptionCase {
  const char* what;
  std::vector<std::string> dosArguments;
  // Also selects the expected ending: true means a normal exit with 0 after Esc, false an exit
  // with 1 at the failed probe.
  bool skipsProbe;
};

class OptionWord : public ::testing::TestWithParam<OptionCase> {};

// Without an ANSI driver the probe fails; the option word is the only way on.
TEST_P(OptionWord, SkipsTheAnsiProbeOnlyWhenItIsTheOneArgument) {
  // The snapshot at 400 ms catches the probe lines before the menu replaces them; Esc three
  // seconds later ends the runs that get that far.
  std::vector<std::string> args = {"--pc-ansi=off", "--pc-keys=+400ms,snap,+3s,Esc"};
  for (const std::string& a : GetParam().dosArguments) args.push_back(a);
  ViewerRun run = Start(args);
  if (GetParam().skipsProbe) {
    EXPECT_EQ(run.result.exitCode, 0) << run.result.errors;
    Screen probes = run.Snap(0);
    EXPECT_GT(probes.RowStarting("EGA/VGA Detected"), 0);
    int skipped = probes.RowStarting("Ansi Detection Skipped");
    EXPECT_EQ(skipped, probes.RowStarting("EGA/VGA Detected") + 1);
    // The low four bits of a text attribute are the foreground colour, so the background does not
    // affect the check.
    EXPECT_EQ(probes.FirstAttribute(skipped) & 0x0F, 5);
  } else {
    EXPECT_EQ(run.result.exitCode, 1);
    EXPECT_GT(run.Exit().RowStarting("Ansi Not Detected."), 0);
  }
}

// The what field becomes part of the test name, which googletest limits to letters, digits and
// underscores; hence "slashUpper" rather than "/O".
INSTANTIATE_TEST_SUITE_P(Cases, OptionWord,
                         ::testing::Values(OptionCase{"upper", {"-O"}, true}, OptionCase{"lower", {"-o"}, true},
                                           OptionCase{"slash", {"/o"}, true}, OptionCase{"slashUpper", {"/O"}, true},
                                           OptionCase{"second", {"X", "-O"}, false},
                                           OptionCase{"twoOptions", {"-O", "-O"}, false},
                                           OptionCase{"longer", {"-OX"}, false}, OptionCase{"none", {}, false}),
                         [](const auto& info) { return std::string(info.param.what); });

struct AdapterCase {
  const char* adapter;
  const char* line;
  // A value of 1 also turns on the checks of the three closing lines.
  int exitCode;
};

class Adapters : public ::testing::TestWithParam<AdapterCase> {};

TEST_P(Adapters, ReportTheirClassWithAndWithoutTheOption) {
  // The option affects the ANSI probe only: the adapter line and the exit code must be the same
  // both times, so mda ends with 1 even with -O.
  for (bool option : {false, true}) {
    SCOPED_TRACE(option ? "with -O" : "without");
    std::vector<std::string> args = {std::string("--pc-adapter=") + GetParam().adapter, "--pc-keys=+300ms,snap,+3s,Esc"};
    if (option) args.push_back("-O");
    ViewerRun run = Start(args);
    EXPECT_EQ(run.result.exitCode, GetParam().exitCode) << run.result.errors;
    Screen probes = run.Snap(0);
    int row = probes.RowStarting(GetParam().line);
    ASSERT_GT(row, 0) << run.result.snapshots[0].text;
    EXPECT_EQ(probes.FirstAttribute(row) & 0x0F, 5);
    if (GetParam().exitCode == 1) {
      // The rows are searched afresh in the exit screen, not carried over from the snapshot.
      Screen end = run.Exit();
      int first = end.RowStarting("Monochrome Adapter Detected");
      ASSERT_GT(first, 0);
      EXPECT_EQ(end.RowStarting("Sorry This Viewer Won't Work On A Monochrome"), first + 1);
      EXPECT_EQ(end.RowStarting("Use -O To Skip Detection"), first + 2);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Adapters,
                         ::testing::Values(AdapterCase{"vga", "EGA/VGA Detected", 0},
                                           AdapterCase{"ega", "EGA/VGA Detected", 0},
                                           AdapterCase{"cga", "CGA Detected", 0},
                                           AdapterCase{"mda", "Monochrome Adapter Detected", 1}),
                         [](const auto& info) { return std::string(info.param.adapter); });

TEST(AnsiProbe, DetectedLineStandsWhereTheProbeBegan) {
  ViewerRun run = Start({"--pc-keys=+1s,snap,+3s,Esc"});
  EXPECT_EQ(run.result.exitCode, 0);
  Screen probes = run.Snap(0);
  int adapter = probes.RowStarting("EGA/VGA Detected");
  ASSERT_GT(adapter, 0);
  EXPECT_EQ(probes.RowStarting("Ansi Detected"), adapter + 1);
}

TEST(AnsiProbe, NotDetectedCoversWhatDosPrinted) {
  ViewerRun run = Start({"--pc-ansi=off"});
  EXPECT_EQ(run.result.exitCode, 1);
  Screen end = run.Exit();
  int adapter = end.RowStarting("EGA/VGA Detected");
  ASSERT_GT(adapter, 0);
  int line = end.RowStarting("Ansi Not Detected.");
  // The message has to start on the row right below the adapter line, where the probe's own output
  // began.
  EXPECT_EQ(line, adapter + 1);
  // The three characters DOS printed are covered: nothing is left after the text.
  EXPECT_EQ(end.rows[static_cast<size_t>(line - 1)].find("[H"), std::string::npos);
  EXPECT_EQ(end.RowStarting("─Please Install An Ansi Driver Before Reloading This Program"), line + 1);
  EXPECT_EQ(end.RowStarting("─Use /O To Skip Ansi Detection"), line + 2);
  EXPECT_EQ(end.FirstAttribute(line + 1) & 0x0F, 3);
  EXPECT_TRUE(end.CursorVisible());  // the cursor shape is left as DOS had it
}

TEST(StartUp, MidLineCursorGetsALineBreakFirst) {
  // The startup text leaves the cursor behind the prompt, not in column 1.
  ViewerRun run = Start({"--pc-keys=+300ms,snap,+3s,Esc"}, kSamples,
                  [](pc::MachineConfig& c) { c.startupText = "C:\\ART>quendal"; });
  Screen probes = run.Snap(0);
  int prompt = probes.RowStarting("C:\\ART>quendal");
  ASSERT_GT(prompt, 0);
  // The credits line starts in column 1 of the next row; the adapter line follows.
  EXPECT_EQ(probes.RowStarting("EGA/VGA Detected"), prompt + 2);
  // The 1-based prompt used as a 0-based index gives the row below it: with the prompt on row 1,
  // rows[1] is row 2, the credits, and the adapter line is on row 3.
  EXPECT_NE(probes.rows[static_cast<size_t>(prompt)].substr(0, 1), " ");
}

// Tests both sides of the limit: 64000 reaches the menu and needs Esc to leave, while 63999 ends
// by itself with 1.
TEST(StartUp, NeedsExactly64000BytesFree) {
  ViewerRun enough = Start({"--pc-free-memory=64000", "--pc-keys=+3s,Esc"});
  EXPECT_EQ(enough.result.exitCode, 0) << enough.result.errors;
  ViewerRun short1 = Start({"--pc-free-memory=63999"});
  EXPECT_EQ(short1.result.exitCode, 1);
  int row = short1.Exit().RowStarting("Out Of Memory");
  ASSERT_GT(row, 0);
  EXPECT_EQ(short1.Exit().FirstAttribute(row) & 0x0F, 5);
}

TEST(StartUp, MissingCatalogueEndsWithTheCursorShown) {
  // A fresh directory as the drive guarantees that there is no QUENDAL.DAT to find.
  fs::path empty = MakeTempDirectory("nerith-no-catalogue");
  ViewerRun run = Start({}, empty.string());
  EXPECT_EQ(run.result.exitCode, 1);
  Screen end = run.Exit();
  int row = end.RowStarting("Error Reading QUENDAL.DAT");
  ASSERT_GT(row, 0);
  EXPECT_EQ(end.FirstAttribute(row) & 0x0F, 15);
  EXPECT_TRUE(end.CursorVisible());
  fs::remove_all(empty);
}

// With the title on row 23 of 25, the credits stand on row 24.
TEST(StartUp, NormalEndWritesTheClosingLines) {
  ViewerRun run = Start({"--pc-keys=+8s,Esc"});
  EXPECT_EQ(run.result.exitCode, 0);
  Screen end = run.Exit();
  int title = end.RowStarting("Nerith Quendal v1.0");
  ASSERT_GT(title, 0);
  EXPECT_EQ(end.FirstAttribute(title) & 0x0F, 15);
  EXPECT_EQ(end.FirstAttribute(title + 1) & 0x0F, 5);  // the credits line
  EXPECT_TRUE(end.CursorVisible());
  // The menu screen scrolled up by the three line breaks and two lines.
  EXPECT_EQ(title, 23);
}

TEST(StartUp, CtrlBreakAtTheMenuEnds255) {
  ViewerRun run = Start({"--pc-keys=+8s,Ctrl-Break"});
  EXPECT_EQ(run.result.exitCode, 255);
  // The echo may follow other text on its row, so it is searched for anywhere in the row.
  EXPECT_GT(run.Exit().RowHolding("^C"), 0);
}

// Without Esc the viewer is still waiting in the menu when the keys run out. The run then ends
// with 125 and an error that mentions the key, which keeps it distinct from the viewer's own 0, 1
// and 255.
TEST(StartUp, ScriptRunOutEnds125) {
  ViewerRun run = Start({"--pc-keys=+8s"});
  EXPECT_EQ(run.result.exitCode, 125);
  EXPECT_NE(run.result.errors.find("key"), std::string::npos) << run.result.errors;
}

}  // namespace
