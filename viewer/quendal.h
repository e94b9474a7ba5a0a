// quendal's procedures, by the part of the program they belong to.
#pragma once

#include <cstdint>
#include <string_view>

#include "viewer/viewer_state.h"

namespace quendal {

// Program entry and start-up.
void QuendalMain();
void StartupProbes();
AdapterClass DetectAdapter();
void ProbeAnsi();
void HideCursor();
void ShowCursor();

// Catalogue.
void LoadCatalogue();

// Screen images and the plain copies of them (screens.cpp). The images are
// text cells as they lie in text memory, character byte then attribute
// byte, row after row; they are generated from the sources in viewer/art/.
constexpr int kImageColumns = 80;
constexpr int kImageRowBytes = 2 * kImageColumns;
constexpr int kSplashRows = 25;
constexpr int kTitlePanelRows = 8;
constexpr int kMenuPanelRows = 17;
constexpr int kDocumentHeaderRows = 3;
constexpr int kDocumentFooterRows = 4;
constexpr int kConvertingBannerCells = 14;
extern const uint8_t SplashScreen[kSplashRows * kImageRowBytes];
extern const uint8_t TitlePanel[kTitlePanelRows * kImageRowBytes];
extern const uint8_t MenuPanel[kMenuPanelRows * kImageRowBytes];
extern const uint8_t DocumentHeader[kDocumentHeaderRows * kImageRowBytes];
extern const uint8_t DocumentFooter[kDocumentFooterRows * kImageRowBytes];
extern const uint8_t ConvertingBanner[2 * kConvertingBannerCells];

void IntroWipe();
void DrawMenuPanels();
void DrawDocumentFrame();
// Puts `count` cells of the menu panel back on screen row `row` (9..25),
// from `firstColumn` on: what the list drawing covers and must take back.
void RestoreMenuPanelCells(int firstColumn, int row, int count);

// Key codes as the menu and the pager read them: the character code of an
// ordinary key, the scan code of an extended key.
constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kKeyEsc = 27;
constexpr uint8_t kKeyF1 = 59;
constexpr uint8_t kKeyHome = 71;
constexpr uint8_t kKeyUp = 72;
constexpr uint8_t kKeyPgUp = 73;
constexpr uint8_t kKeyEnd = 79;
constexpr uint8_t kKeyDown = 80;
constexpr uint8_t kKeyPgDn = 81;
uint8_t ReadKeyCode();

// Catalogue menu.
void DrawField(uint8_t x, uint8_t y, uint8_t colour, uint8_t width, std::string_view text);
void DrawListRows(uint8_t top);
void DrawHighlight(uint8_t row, uint8_t index);
void DrawMenuScreen(uint8_t index);
void ToggleLineMode();
void MenuLoop();

// A document's SAUCE record, read from the end of its file: how much of the
// file is the document's text, and whether it asks for bright backgrounds.
struct DocumentSauce {
  uint32_t textLength;  // the whole file when it has no record
  bool iceColours;
};
DocumentSauce ReadDocumentSauce(std::string_view name);

// Document capture: gives the number of rows stored, 0 when the document
// could not be opened.
uint16_t CaptureDocument(uint8_t index);
uint16_t StoreRowCount();
const uint8_t* StoreRow(uint16_t row);  // 160 bytes, row < StoreRowCount()
void BlankDisplay();
void UnblankDisplay();

// Document pager.
struct PagerState {
  uint16_t documentRows;  // rows in the store
  uint16_t totalLines;    // the largest topLine: the last rows fill the window
  uint16_t topLine;       // store row on the first window row
  uint16_t markerColumn;  // 3..78 on the track row
};
extern PagerState pager;

void OpenDocument(uint8_t index);
void Set50LineFont();
void ShowWindow(uint16_t top);
void SetTrackCell(uint16_t column, bool marker);
void UpdateView(uint16_t top, uint16_t newColumn);
void PagerLoop(uint16_t rows);

}  // namespace quendal
