// Text page 0 at B800h as the BIOS data area describes it, with the cursor
// of page 0: what the console writers (ANSI driver, teletype, console layer)
// draw on. A writer loads it once per call, works on the copy of the cursor
// and stores the cursor back before anything else can run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/bios/bios_data.h"
#include "platform/machine.h"

namespace pc {

// The colour text window B800:0000-BFFF. A data area that claims a larger
// screen is cut to what fits, so no writer ever leaves the window.
constexpr uint32_t kTextWindowBytes = 0x8000;
constexpr int kMaxTextColumns = 255;

struct TextScreen {
  uint8_t* cells = nullptr;  // page 0: character, attribute, row after row
  int columns = 80;
  int rows = 25;
  int column = 0;  // cursor, 0-based, always on the screen
  int row = 0;

  static TextScreen Load(Machine& m) {
    TextScreen s;
    s.cells = m.memory.data() + kTextBase;
    s.columns = std::clamp(static_cast<int>(m.ReadWord(kBdaColumns)), 1, kMaxTextColumns);
    s.rows = TextRows(m);
    if (2 * s.columns * s.rows > static_cast<int>(kTextWindowBytes)) s.rows = static_cast<int>(kTextWindowBytes) / (2 * s.columns);
    s.column = std::min(CursorColumnOf(m), s.columns - 1);
    s.row = std::min(CursorRowOf(m), s.rows - 1);
    return s;
  }
  void Store(Machine& m) const { SetCursorOf(m, column, row); }

  uint8_t* Cell(int c, int r) const { return cells + 2 * (r * columns + c); }
  uint8_t* CursorCell() const { return Cell(column, row); }
  int CellCount() const { return rows * columns; }

  // Spaces in `attribute` over cells [first, last) counted row after row.
  void Fill(int first, int last, uint8_t attribute) const {
    for (uint8_t* p = cells + 2 * first; p < cells + 2 * last; p += 2) {
      p[0] = ' ';
      p[1] = attribute;
    }
  }
  // Moves every row up by one and blanks the bottom row in `attribute`.
  void ScrollUp(uint8_t attribute) const {
    std::memmove(cells, cells + 2 * columns, static_cast<size_t>(2 * columns * (rows - 1)));
    Fill((rows - 1) * columns, rows * columns, attribute);
  }
};

}  // namespace pc
