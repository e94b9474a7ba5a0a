// A small demo of the virtual PC: coloured text through the console layer
// and a line through DOS and its ANSI driver, then it echoes key codes
// until Esc.
//   pcdemo [host options]      e.g. --pc-keys=+1s,snap,H,Esc --pc-snap=demo
#include "platform/console/console.h"
#include "platform/host/run.h"

namespace {

constexpr uint8_t kEscKey = 27;

void DemoMain() {
  pc::SetTextMode();
  pc::SetTextBackground(1);
  pc::SetTextColor(15);
  pc::MoveCursor(31, 2);
  pc::WriteText(" Nerith virtual PC ");
  pc::SetTextBackground(0);
  pc::MoveCursor(1, 4);
  for (uint8_t colour = 1; colour < 16; ++colour) {
    pc::SetTextColor(colour);
    pc::WriteText(" \xDB\xDB");
  }
  pc::WriteLineBreak();
  pc::WriteLineBreak();
  pc::RouteOutputToDos();
  pc::WriteText("\x1B[1;33mThis line went through DOS and its ANSI driver.\x1B[0m\r\n\r\n");
  pc::RouteOutputToConsole();
  pc::SetTextColor(7);
  pc::WriteLine("Press a key (Esc ends the demo).");
  for (;;) {
    uint8_t key = pc::ReadKey();
    if (key == kEscKey) break;
    pc::SetTextColor(10);
    if (key == 0) {
      pc::WriteText("extended key, scan code ");
      pc::WriteNumber(pc::ReadKey());
    } else {
      pc::WriteText("key ");
      pc::WriteNumber(key);
      pc::WriteText(" '");
      pc::WriteChar(static_cast<char>(key));
      pc::WriteText("'");
    }
    pc::WriteLineBreak();
  }
  pc::SetTextColor(7);
  pc::WriteLine("Goodbye.");
}

}  // namespace

int main(int argc, char** argv) { return pc::RunProgram(argc, argv, {"PCDEMO.EXE", DemoMain, true}); }
