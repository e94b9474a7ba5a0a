// The catalogue menu: seven list rows inside the menu panel, a highlight,
// the 25/50-line indicator, and the keys that move, open and leave.
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "viewer/quendal.h"

namespace quendal {

namespace {

constexpr uint8_t kBlack = 0;
constexpr uint8_t kBlue = 1;
constexpr uint8_t kLightGrey = 7;
constexpr uint8_t kWhite = 15;

constexpr int kFirstListRow = 13;
constexpr int kListRows = 7;
constexpr uint8_t kNameColumn = 2;
constexpr size_t kNameWidth = 12;
constexpr uint8_t kAuthorColumn = 17;
constexpr uint8_t kAuthorWidth = 28;
constexpr uint8_t kTitleColumn = 49;
constexpr uint8_t kTitleWidth = 30;
constexpr uint8_t kIndicatorColumn = 20;
constexpr uint8_t kIndicatorRow = 22;

constexpr uint16_t kBeepHz = 150;
constexpr uint32_t kBeepMs = 50;

// Shown in the first list row when the catalogue has no lines at all, so
// the user sees why the menu is empty.
constexpr std::string_view kEmptyCatalogueNote = "QUENDAL.DAT lists no documents";

const char* IndicatorText() { return viewer.lineMode == LineMode::Lines50 ? "50" : "25"; }

}  // namespace

void DrawField(uint8_t x, uint8_t y, uint8_t colour, uint8_t width, std::string_view text) {
  int n = static_cast<int>(text.size());
  int c = x + width / 2 - n / 2;
  int spaces = width;
  // The panel's decoration reaches into the title box on rows 18 and 19.
  if (x == kTitleColumn && y == 19) spaces -= 9;
  if (x == kTitleColumn && y == 18) spaces -= 2;
  // An author of 29 or 30 characters reaches column 45, past the cleared
  // columns, and one of 30 also column 16, the box's left edge: those cells
  // get the panel's own back first, or a long author's letters would stay
  // behind when the list scrolls.
  if (x == kAuthorColumn) {
    RestoreMenuPanelCells(kAuthorColumn - 1, y, 1);
    RestoreMenuPanelCells(kAuthorColumn + kAuthorWidth, y, 1);
  }
  pc::MoveCursor(x, y);
  pc::WriteText(std::string(static_cast<size_t>(spaces), ' '));
  pc::MoveCursor(c, y);
  pc::SetTextColor(colour);
  if (y == 19 && c >= kTitleColumn && c + n > 70) {
    pc::WriteText(text.substr(0, static_cast<size_t>(70 - c)));
  } else if (y == 18 && x == kTitleColumn && c + n > 77) {
    // The decoration also takes columns 77 and 78 of row 18: a long title
    // stops before them, or its last letters would stay behind there when
    // the list scrolls (the clearing above stops at column 76).
    pc::WriteText(text.substr(0, static_cast<size_t>(77 - c)));
  } else {
    pc::WriteText(text);
  }
}

void DrawListRows(uint8_t top) {
  for (int i = 0; i < kListRows; ++i) {
    uint8_t y = static_cast<uint8_t>(kFirstListRow + i);
    const CatalogueEntry& entry = viewer.entries[(top + i) % kCatalogueCapacity];
    pc::MoveCursor(kNameColumn, y);
    pc::SetTextColor(kBlack);
    pc::SetTextBackground(kLightGrey);
    pc::WriteText(std::string(kNameWidth, ' '));
    pc::MoveCursor(kNameColumn, y);
    pc::WriteText(entry.name.View());
    if (!entry.name.Empty()) {
      DrawField(kAuthorColumn, y, kBlack, kAuthorWidth, entry.author.View());
      DrawField(kTitleColumn, y, kBlack, kTitleWidth, entry.title.View());
    } else {
      // An empty entry shows only its blank name: the rest of the row is
      // the panel's, not the author and title of the entry that a scroll or
      // the highlight drew there before.
      RestoreMenuPanelCells(kAuthorColumn - 1, y, kImageColumns - kAuthorColumn + 2);
    }
  }
}

void DrawHighlight(uint8_t row, uint8_t index) {
  uint8_t y = static_cast<uint8_t>(kFirstListRow + row);
  const CatalogueEntry& entry = viewer.entries[index];
  pc::MoveCursor(kNameColumn, y);
  pc::SetTextBackground(kLightGrey);
  pc::SetTextColor(kWhite);
  std::string name = entry.name.Str();
  name.resize(kNameWidth, ' ');
  pc::WriteText(name);
  DrawField(kAuthorColumn, y, kWhite, kAuthorWidth, entry.author.View());
  DrawField(kTitleColumn, y, kWhite, kTitleWidth, entry.title.View());
}

void DrawMenuScreen(uint8_t index) {
  pc::ClearScreen();
  DrawMenuPanels();
  DrawListRows(viewer.listTop);
  if (viewer.entryCount == 0) {
    pc::SetTextBackground(kLightGrey);
    DrawField(kTitleColumn, kFirstListRow, kBlack, kTitleWidth, kEmptyCatalogueNote);
  } else {
    DrawHighlight(viewer.cursorRow, index);
  }
  pc::MoveCursor(kIndicatorColumn, kIndicatorRow);
  pc::SetTextBackground(kLightGrey);
  pc::SetTextColor(kBlue);
  pc::WriteText(IndicatorText());
}

void ToggleLineMode() {
  viewer.lineMode = viewer.lineMode == LineMode::Lines50 ? LineMode::Lines25 : LineMode::Lines50;
  pc::MoveCursor(kIndicatorColumn, kIndicatorRow);
  pc::SetTextColor(kBlue);
  pc::WriteText(IndicatorText());
  pc::StartTone(kBeepHz);
  pc::DelayMilliseconds(kBeepMs);
  pc::StopTone();
}

uint8_t ReadKeyCode() {
  uint8_t k = pc::ReadKey();
  if (k == 0) k = pc::ReadKey();
  return k;
}

void MenuLoop() {
  uint16_t currentIndex = 0;
  for (;;) {
    uint8_t k = ReadKeyCode();
    bool moved = false;
    if (k == kKeyUp && currentIndex != 0) {
      if (viewer.listTop != 0 && viewer.cursorRow == 0) {
        --viewer.listTop;
        --currentIndex;
        moved = true;
      } else if (viewer.cursorRow != 0) {
        --viewer.cursorRow;
        --currentIndex;
        moved = true;
      }
    } else if (k == kKeyDown && currentIndex != viewer.lastIndex && viewer.entryCount != 0) {
      if (viewer.cursorRow == 6 && static_cast<int>(viewer.listTop) < static_cast<int>(viewer.lastIndex) - 6) {
        ++viewer.listTop;
        ++currentIndex;
        moved = true;
      } else if (viewer.cursorRow != 6) {
        ++viewer.cursorRow;
        ++currentIndex;
        moved = true;
      }
    } else if ((k == kKeyPgUp || k == kKeyPgDn || k == kKeyHome || k == kKeyEnd) && viewer.entryCount != 0) {
      // A page of the list at a time, the highlight keeping its row where
      // it can; Home and End go to the first and the last entry.
      const int last = viewer.lastIndex;
      const int largestTop = std::max(last - (kListRows - 1), 0);
      int index = currentIndex, top = viewer.listTop;
      if (k == kKeyPgDn) {
        index = std::min(index + kListRows, last);
        top = std::min(top + kListRows, largestTop);
      } else if (k == kKeyPgUp) {
        index = std::max(index - kListRows, 0);
        top = std::max(top - kListRows, 0);
      } else if (k == kKeyHome) {
        index = top = 0;
      } else {
        index = last;
        top = largestTop;
      }
      moved = index != currentIndex || top != viewer.listTop;
      currentIndex = static_cast<uint16_t>(index);
      viewer.listTop = static_cast<uint8_t>(top);
      viewer.cursorRow = static_cast<uint8_t>(index - top);
    } else if (k == kKeyF1) {
      // CGA has no 50-line view: F1 does nothing there, without a sound.
      if (viewer.adapter == AdapterClass::EgaVga) ToggleLineMode();
    }
    if (moved) {
      DrawListRows(viewer.listTop);
      DrawHighlight(viewer.cursorRow, static_cast<uint8_t>(currentIndex));
    }
    if (k == kKeyEnter && viewer.entryCount != 0) {
      OpenDocument(static_cast<uint8_t>(currentIndex));
      DrawMenuScreen(static_cast<uint8_t>(currentIndex));
    }
    if (k == kKeyEsc) return;
  }
}

}  // namespace quendal
