// A small demo of the virtual PC: a coloured screen drawn into text memory,
// then it waits for a key and shows which one it was.
//   pcdemo [host options]      e.g. --pc-keys=+1s,snap,H --pc-snap=demo
#include <cstring>

#include "platform/bios_data.h"
#include "platform/hardware.h"
#include "platform/host/run.h"

namespace {

void Put(int column, int row, const char* text, uint8_t attribute) {
  uint8_t* cell = pc::MemoryAt(pc::kTextSegment, static_cast<uint16_t>(2 * (row * 80 + column)));
  for (size_t i = 0; i < std::strlen(text); ++i) {
    cell[2 * i] = static_cast<uint8_t>(text[i]);
    cell[2 * i + 1] = attribute;
  }
}

void DemoMain() {
  pc::Registers r;
  r.ax = 0x0003;  // text mode 3
  pc::CallInterrupt(0x10, r);
  Put(30, 2, "Nerith virtual PC", 0x1F);
  for (int colour = 0; colour < 16; ++colour) {
    char label[4] = {' ', static_cast<char>(colour < 10 ? '0' + colour : 'A' + colour - 10), ' ', 0};
    Put(8 + 4 * colour, 5, label, static_cast<uint8_t>(colour << 4 | (colour < 8 ? 0x0F : 0x00)));
  }
  const char box[] = {'\xC9', '\xCD', '\xCD', '\xBB', ' ', '\xB0', '\xB1', '\xB2', '\xDB', 0};
  Put(35, 8, box, 0x0E);
  Put(25, 11, "Press a key (Esc ends the demo)", 0x07);
  r = {};
  r.ax = 0x0200;  // cursor to column 1, row 13
  r.dx = 0x0C00;
  pc::CallInterrupt(0x10, r);
  r = {};  // INT 16h function 00h: wait for a key
  pc::CallInterrupt(0x16, r);
  char shown[32] = "Key: scan 00 char 00";
  const char* hex = "0123456789ABCDEF";
  shown[10] = hex[r.Ah() >> 4];
  shown[11] = hex[r.Ah() & 15];
  shown[18] = hex[r.Al() >> 4];
  shown[19] = hex[r.Al() & 15];
  Put(0, 12, shown, 0x0A);
}

}  // namespace

int main(int argc, char** argv) { return pc::RunProgram(argc, argv, {"PCDEMO.EXE", DemoMain, true}); }
