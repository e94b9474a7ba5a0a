// The document pager: the captured rows as one column, in a window between
// the document header and footer, with a marker on the footer's track.
#include <cstring>

#include "platform/console.h"
#include "platform/hardware.h"
#include "viewer/quendal.h"

namespace quendal {

PagerState pager;

namespace {

constexpr uint16_t kTextSegment = 0xB800;
constexpr uint16_t kRowBytes = 160;
constexpr uint16_t kStoreRows = kPageStoreSize / kRowBytes;  // 400
constexpr int kWindowFirstRow = 4;
constexpr uint16_t kLinesPerPage = 25;
constexpr uint16_t kFirstTrackColumn = 3;

constexpr uint8_t kMarkerChar = 0x1D;
constexpr uint8_t kMarkerAttr = 0x74;
constexpr uint8_t kTrackChar = 0xFA;
constexpr uint8_t kTrackAttr = 0x79;

constexpr uint16_t kLowBeepHz = 120;
constexpr uint32_t kLowBeepMs = 200;

int WindowRows() { return viewer.lineMode == LineMode::Lines50 ? 43 : 18; }
int TrackRow() { return viewer.lineMode == LineMode::Lines50 ? 50 : 25; }

uint16_t MarkerColumnFor(uint16_t top) {
  uint32_t total = pager.totalLines;
  return static_cast<uint16_t>(kFirstTrackColumn + (150u * top + total) / (2u * total));
}

}  // namespace

void ShowWindow(uint16_t top) {
  for (int r = 0; r < WindowRows(); ++r) {
    uint16_t offset = static_cast<uint16_t>((kWindowFirstRow - 1 + r) * kRowBytes);
    uint32_t storeRow = static_cast<uint32_t>(top) + r;
    // Rows past the store's 400 show as blank black cells, like the
    // zeroed rows after the last page.
    if (storeRow < kStoreRows) {
      pc::CopyToMemory(kTextSegment, offset, viewer.pageStore->bytes + storeRow * kRowBytes, kRowBytes);
    } else {
      std::memset(pc::MemoryAt(kTextSegment, offset), 0, kRowBytes);
    }
  }
}

void SetTrackCell(uint16_t column, bool marker) {
  uint8_t* cell = pc::MemoryAt(kTextSegment, static_cast<uint16_t>((TrackRow() - 1) * kRowBytes + (column - 1) * 2));
  cell[0] = marker ? kMarkerChar : kTrackChar;
  cell[1] = marker ? kMarkerAttr : kTrackAttr;
}

void UpdateView(uint16_t top, uint16_t newColumn) {
  ShowWindow(top);
  SetTrackCell(pager.markerColumn, false);
  SetTrackCell(newColumn, true);
  pager.markerColumn = newColumn;
}

void Set50LineFont() {
  pc::Registers r;
  r.ax = 0x0500;
  pc::CallInterrupt(0x10, r);
  r = pc::Registers{};
  r.ax = 0x1112;
  r.SetBl(0x00);
  pc::CallInterrupt(0x10, r);
  r = pc::Registers{};
  r.SetAh(0x12);
  r.SetBl(0x20);
  pc::CallInterrupt(0x10, r);
}

void PagerLoop(uint16_t pages) {
  pager.totalLines = static_cast<uint16_t>(kLinesPerPage * pages);
  pager.topLine = 0;
  pager.markerColumn = kFirstTrackColumn;
  DrawDocumentFrame();
  UpdateView(0, kFirstTrackColumn);
  for (;;) {
    uint8_t k = ReadKeyCode();
    bool redraw = false;
    switch (k) {
      case kKeyUp:
        if (pager.topLine != 0) {
          --pager.topLine;
          redraw = true;
        }
        break;
      case kKeyDown:
        if (pager.topLine < pager.totalLines) {
          ++pager.topLine;
          redraw = true;
        }
        break;
      case kKeyHome:
        if (pager.topLine != 0) {
          pager.topLine = 0;
          redraw = true;
        }
        break;
      case kKeyEnd:
        if (pager.topLine < pager.totalLines) {
          pager.topLine = pager.totalLines;
          redraw = true;
        }
        break;
      case kKeyPgUp:
        pager.topLine = pager.topLine > kLinesPerPage ? static_cast<uint16_t>(pager.topLine - kLinesPerPage) : 0;
        redraw = true;
        break;
      case kKeyPgDn:
        pager.topLine = pager.topLine + kLinesPerPage < pager.totalLines
                            ? static_cast<uint16_t>(pager.topLine + kLinesPerPage)
                            : pager.totalLines;
        redraw = true;
        break;
      case kKeyEsc:
        return;
      default:
        break;
    }
    if (redraw) UpdateView(pager.topLine, MarkerColumnFor(pager.topLine));
  }
}

void OpenDocument(uint8_t index) {
  pc::SetTextBackground(0);
  uint16_t pages = CaptureDocument(index);
  if (pages == 0) {
    pc::StartTone(kLowBeepHz);
    pc::DelayMilliseconds(kLowBeepMs);
    pc::StopTone();
    return;
  }
  pc::ClearScreen();
  if (viewer.lineMode == LineMode::Lines50) Set50LineFont();
  HideCursor();  // setting the font brings the cursor back
  PagerLoop(pages);
  pc::SetTextMode();
  HideCursor();
}

}  // namespace quendal
