// The screen images on the text page: the intro wipe that opens the program
// and the two plain copies that put the menu screen and the document frame
// on screen. The viewer draws no boxes of its own; every frame is an image.
#include "platform/console/console.h"
#include "platform/hardware.h"
#include "viewer/quendal.h"

namespace quendal {

namespace {

constexpr uint16_t kTextSegment = 0xB800;
constexpr int kMenuPanelFirstRow = 9;
constexpr int kFooterFirstRow25 = 22;
constexpr int kFooterFirstRow50 = 47;

// The wipe's waits: 80 + 80 steps of 10 ms and 8 of 40 ms, and the pauses
// between them, 4720 ms in all.
constexpr uint32_t kSlideStepMs = 10;
constexpr uint32_t kRiseStepMs = 40;
constexpr uint32_t kSplashPauseMs = 2000;
constexpr uint32_t kMenuPauseMs = 700;
constexpr uint32_t kFinalPauseMs = 100;

uint16_t RowOffset(int screenRow) { return static_cast<uint16_t>((screenRow - 1) * kImageRowBytes); }

// Copies whole rows of an image to the screen, starting at a screen row.
void CopyRows(const uint8_t* image, int rows, int firstScreenRow) {
  pc::CopyToMemory(kTextSegment, RowOffset(firstScreenRow), image, static_cast<size_t>(rows) * kImageRowBytes);
}

// One step of a slide from the right: the first 80 - k cells of each image
// row go to screen columns k + 1 to 80 of its row.
void SlideStep(const uint8_t* image, int rows, int firstScreenRow, int k) {
  size_t cells = static_cast<size_t>(kImageColumns - k);
  for (int i = 0; i < rows; ++i) {
    pc::CopyToMemory(kTextSegment, static_cast<uint16_t>(RowOffset(firstScreenRow + i) + 2 * k),
                     image + i * kImageRowBytes, 2 * cells);
  }
}

void SlideIn(const uint8_t* image, int rows, int firstScreenRow) {
  for (int k = kImageColumns - 1; k >= 0; --k) {
    SlideStep(image, rows, firstScreenRow, k);
    pc::DelayMilliseconds(kSlideStepMs);
  }
}

}  // namespace

void IntroWipe() {
  SlideIn(SplashScreen, kSplashRows, 1);
  pc::DelayMilliseconds(kSplashPauseMs);
  SlideIn(MenuPanel, kMenuPanelRows, kMenuPanelFirstRow);
  pc::DelayMilliseconds(kMenuPauseMs);
  // The title panel rises: its first 8 - k rows on screen rows k + 1 to 8,
  // so its top row appears on row 8 first and climbs a row a step.
  for (int k = kTitlePanelRows - 1; k >= 0; --k) {
    CopyRows(TitlePanel, kTitlePanelRows - k, k + 1);
    pc::DelayMilliseconds(kRiseStepMs);
  }
  pc::DelayMilliseconds(kFinalPauseMs);
}

void DrawMenuPanels() {
  CopyRows(MenuPanel, kMenuPanelRows, kMenuPanelFirstRow);
  CopyRows(TitlePanel, kTitlePanelRows, 1);
}

void RestoreMenuPanelCells(int firstColumn, int row, int count) {
  if (row < kMenuPanelFirstRow || row >= kMenuPanelFirstRow + kMenuPanelRows) return;
  if (firstColumn < 1 || count <= 0 || firstColumn + count - 1 > kImageColumns) return;
  uint16_t offset = static_cast<uint16_t>(RowOffset(row) + 2 * (firstColumn - 1));
  pc::CopyToMemory(kTextSegment, offset, MenuPanel + (row - kMenuPanelFirstRow) * kImageRowBytes + 2 * (firstColumn - 1),
                   2 * static_cast<size_t>(count));
}

void DrawDocumentFrame() {
  CopyRows(DocumentHeader, kDocumentHeaderRows, 1);
  int footerRow = viewer.lineMode == LineMode::Lines50 ? kFooterFirstRow50 : kFooterFirstRow25;
  CopyRows(DocumentFooter, kDocumentFooterRows, footerRow);
}

}  // namespace quendal
