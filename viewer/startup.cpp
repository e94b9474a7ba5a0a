// Program entry of quendal: the start-up probes on the DOS console, the
// page store, and the closing lines.
#include <string>

#include "platform/console/console.h"
#include "platform/hardware.h"
#include "platform/runtime.h"
#include "viewer/quendal.h"

namespace quendal {

// Runs the program from start to exit: probes on the DOS console, then the page store, the intro
// and the menu loop, and the closing lines once that loop returns. The probes record the adapter
// and line mode in the shared viewer record, which the pager and the document frame read later. A
// monochrome adapter, a failed ANSI test or too little memory ends the program with code 1 before
// the intro.
ViewerState viewer;

namespace {

constexpr uint8_t kWhite = 15;
constexpr uint8_t kMagenta = 5;
constexpr uint8_t kCyan = 3;
constexpr uint8_t kBlack = 0;
constexpr char kHorizontalLine = '\xC4';

constexpr const char* kStartupCredits = "Quendal ANSI Viewer - coded and drawn by the Nerith crew";
constexpr const char* kClosingCredits = "Thanks for reading. Nerith greets every artist of the scene.";

// The command-line word: the single argument upper-cased (a-z only), or
// empty with no argument or more than one.
std::string CommandLineWord() {
  if (pc::ParamCount() != 1) return {};
  std::string word = pc::ParamStr(1).substr(0, 255);
  // Lets /o and -o match the upper-case words StartupProbes compares with.
  for (char& c : word)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return word;
}

}  // namespace

// An EGA or VGA BIOS answers this call by overwriting BL; an older one leaves 10h there. The BIOS
// data area then tells the rest apart by the CRT controller port: 3D4h has bit 40h set in its low
// byte (colour), 3B4h has not.
AdapterClass DetectAdapter() {
  pc::Registers r;
  r.SetAh(0x12);
  r.SetBl(0x10);
  pc::CallInterrupt(0x10, r);
  if (r.Bl() != 0x10) return AdapterClass::EgaVga;
  uint8_t crtBaseLow = *pc::MemoryAt(0x40, 0x63);
  return (crtBaseLow & 0x40) ? AdapterClass::Cga : AdapterClass::Monochrome;
}

void HideCursor() {
  pc::Registers r;
  r.SetAh(0x01);
  // Bit 5 of CH turns the cursor off.
  r.cx = 0x2000;
  pc::CallInterrupt(0x10, r);
}

void ShowCursor() {
  pc::Registers r;
  r.SetAh(0x01);
  r.cx = 0x0607;
  pc::CallInterrupt(0x10, r);
}

void ProbeAnsi() {
  // Taken before the test, because a working driver moves the cursor to the top left.
  int probeRow = pc::CursorRow();
  pc::DelayMilliseconds(200);
  // The sequence must pass through DOS, where an ANSI driver can act on it. Without one, a cursor
  // at column 1 ends at column 4, so the position check fails.
  pc::RouteOutputToDos();
  pc::WriteText("\x1b[H");
  pc::RouteOutputToConsole();
  if (pc::CursorColumn() == 1 && pc::CursorRow() == 1) {
    pc::MoveCursor(1, probeRow);
    pc::SetTextColor(kMagenta);
    pc::WriteLine("Ansi Detected");
    pc::DelayMilliseconds(1500);
    return;
  }
  // DOS printed the three characters: the next line covers them.
  pc::MoveCursor(1, probeRow);
  pc::SetTextColor(kMagenta);
  pc::WriteLine("Ansi Not Detected.");
  pc::SetTextColor(kCyan);
  pc::WriteLine(std::string(1, kHorizontalLine) + "Please Install An Ansi Driver Before Reloading This Program");
  pc::WriteLine(std::string(1, kHorizontalLine) + "Use /O To Skip Ansi Detection");
  pc::EndProgram(1);
}

void StartupProbes() {
  std::string word = CommandLineWord();
  pc::SetTextColor(kWhite);
  pc::SetTextBackground(kBlack);
  AdapterClass adapterClass = DetectAdapter();
  if (pc::CursorColumn() != 1) pc::WriteLineBreak();
  pc::WriteLine(kStartupCredits);
  pc::DelayMilliseconds(200);
  pc::SetTextColor(kMagenta);
  switch (adapterClass) {
    case AdapterClass::EgaVga:
      pc::WriteLine("EGA/VGA Detected");
      viewer.adapter = AdapterClass::EgaVga;
      break;
    case AdapterClass::Cga:
      pc::WriteLine("CGA Detected");
      viewer.adapter = AdapterClass::Cga;
      break;
    case AdapterClass::Monochrome:
      pc::WriteLine("Monochrome Adapter Detected");
      pc::WriteLine("Sorry This Viewer Won't Work On A Monochrome");
      pc::WriteLine("Use -O To Skip Detection");
      pc::EndProgram(1);
  }
  viewer.lineMode = LineMode::Lines25;
  if (word == "-O" || word == "/O") {
    pc::WriteLine("Ansi Detection Skipped");
    pc::DelayMilliseconds(1000);
    return;
  }
  ProbeAnsi();
}

void QuendalMain() {
  // Must come before StartupProbes, which stores its results in this record.
  viewer = ViewerState{};
  StartupProbes();
  if (pc::MaxAvail() < kPageStoreSize) {
    pc::SetTextColor(kMagenta);
    pc::WriteLine("Out Of Memory");
    pc::EndProgram(1);
  }
  viewer.pageStore = static_cast<PageStore*>(pc::GetMem(kPageStoreSize));
  pc::SetTextMode();
  // Follows the mode set, which brings the cursor back.
  HideCursor();
  IntroWipe();
  viewer.listTop = 0;
  viewer.cursorRow = 0;
  LoadCatalogue();
  DrawMenuScreen(0);
  MenuLoop();

  pc::SetTextBackground(kBlack);
  pc::MoveCursor(1, 23);
  // On a 25-row screen these go from row 23 to the bottom and scroll once.
  for (int i = 0; i < 3; ++i) pc::WriteLineBreak();
  pc::SetTextColor(kWhite);
  pc::WriteLine("Nerith Quendal v1.0");
  pc::SetTextColor(kMagenta);
  pc::WriteLine(kClosingCredits);
  ShowCursor();
  pc::EndProgram(0);
}

}  // namespace quendal
