// Writes the viewer's screens as PNG files, for looking at the art while
// editing viewer/art/: the splash, the menu screen (title and menu panel),
// the document frame in both views and the converting banner.
// Usage: screen_pngs OUTPUT_DIR
#include <cstring>
#include <iostream>
#include <string>

#include "platform/bios/bios_data.h"
#include "platform/host/png_snapshot.h"
#include "platform/machine.h"
#include "viewer/quendal.h"

namespace {

// Sets the BIOS data area as well as the cells, so the text geometry matches the given row count.
// Both modes come to 400 scan lines: 25 rows of 16, or 50 rows of 8.
void ClearText(pc::Machine& machine, int rows) {
  machine.WriteByte(pc::kBdaRowsMinusOne, static_cast<uint8_t>(rows - 1));
  machine.WriteWord(pc::kBdaColumns, 80);
  machine.WriteWord(pc::kBdaCharHeight, rows > 25 ? 8 : 16);
  machine.WriteWord(pc::kBdaCursorShape, pc::kCursorHiddenBit);
  for (int i = 0; i < rows * 80; ++i) {
    machine.WriteByte(pc::kTextBase + 2 * i, ' ');
    machine.WriteByte(pc::kTextBase + 2 * i + 1, 0x07);
  }
}

// Row and column count from 1, so row 11, column 35 lands 10 * 160 + 34 * 2 = 1668 bytes into text
// memory. The copy is one straight run with no clipping: an image that starts past column 1
// continues at column 1 of the next row.
void Put(pc::Machine& machine, const uint8_t* image, size_t bytes, int row, int column = 1) {
  std::memcpy(machine.memory.data() + pc::kTextBase + (row - 1) * 160 + (column - 1) * 2, image, bytes);
}

bool Write(pc::Machine& machine, const std::string& path) {
  std::string error;
  if (!pc::WriteScreenPng(machine, path, &error)) {
    std::cerr << error << "\n";
    return false;
  }
  std::cout << path << "\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: screen_pngs OUTPUT_DIR\n";
    return 2;
  }
  std::string dir = argv[1];
  pc::Machine machine;
  bool ok = true;

  ClearText(machine, 25);
  Put(machine, quendal::SplashScreen, sizeof quendal::SplashScreen, 1);
  // The &= still calls Write after an earlier failure, so one bad file does not stop the remaining
  // screens.
  ok &= Write(machine, dir + "/splash.png");

  ClearText(machine, 25);
  Put(machine, quendal::TitlePanel, sizeof quendal::TitlePanel, 1);
  Put(machine, quendal::MenuPanel, sizeof quendal::MenuPanel, 9);
  ok &= Write(machine, dir + "/menu.png");

  ClearText(machine, 25);
  Put(machine, quendal::DocumentHeader, sizeof quendal::DocumentHeader, 1);
  Put(machine, quendal::DocumentFooter, sizeof quendal::DocumentFooter, 22);
  // Goes in last because it overwrites cells of the frame.
  Put(machine, quendal::ConvertingBanner, sizeof quendal::ConvertingBanner, 11, 35);
  ok &= Write(machine, dir + "/document25.png");

  // Clearing all 50 rows also removes the banner and the footer left at row 22.
  ClearText(machine, 50);
  Put(machine, quendal::DocumentHeader, sizeof quendal::DocumentHeader, 1);
  // Three rows above the bottom row, as 22 is in the 25-row view.
  Put(machine, quendal::DocumentFooter, sizeof quendal::DocumentFooter, 47);
  ok &= Write(machine, dir + "/document50.png");
  return ok ? 0 : 1;
}
