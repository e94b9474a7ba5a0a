// Document capture: the document goes character by character through DOS
// standard output, where the ANSI driver renders it; each time the cursor
// reaches the bottom row the screen is copied into the page store.
#include <cstring>

#include "platform/console.h"
#include "platform/hardware.h"
#include "platform/runtime.h"
#include "viewer/quendal.h"

namespace quendal {

namespace {

constexpr uint16_t kTextSegment = 0xB800;
constexpr int kBottomRow = 25;
constexpr uint32_t kBannerMs = 100;
constexpr uint16_t kBannerOffset = 160 * 10 + 2 * 34;  // row 11, column 35

void FlashBanner() {
  pc::CopyToMemory(kTextSegment, kBannerOffset, ConvertingBanner, sizeof ConvertingBanner);
  pc::DelayMilliseconds(kBannerMs);
}

void CopyScreenToStore(uint16_t offset) {
  pc::CopyFromMemory(viewer.pageStore->bytes + offset, kTextSegment, 0, kPageSize);
}

}  // namespace

void BlankDisplay() {
  if (viewer.adapter == AdapterClass::EgaVga) {
    uint16_t crtBase = static_cast<uint16_t>(*pc::MemoryAt(0x40, 0x63) | (*pc::MemoryAt(0x40, 0x64) << 8));
    pc::ReadPort(static_cast<uint16_t>(crtBase + 6));  // flip-flop to the index state
    pc::WritePort(0x3C0, 0x00);
  } else {
    pc::WritePort(0x3D8, 0x21);
  }
}

void UnblankDisplay() {
  if (viewer.adapter == AdapterClass::EgaVga) {
    uint16_t crtBase = static_cast<uint16_t>(*pc::MemoryAt(0x40, 0x63) | (*pc::MemoryAt(0x40, 0x64) << 8));
    pc::ReadPort(static_cast<uint16_t>(crtBase + 6));
    pc::WritePort(0x3C0, 0x20);
  } else {
    pc::WritePort(0x3D8, 0x29);
  }
}

uint16_t CaptureDocument(uint8_t index) {
  std::memset(viewer.pageStore->bytes, 0, kPageStoreSize);
  pc::TextFile file;
  pc::AssignText(file, viewer.entries[index].name.View());
  pc::SetIoChecking(false);
  pc::ResetText(file);
  pc::SetIoChecking(true);
  if (pc::IoResult() != 0) return 0;

  uint16_t pages = 0;
  uint16_t writePosition = 0;
  pc::SetTextBackground(0);
  pc::SetTextColor(15);
  pc::RouteOutputToDos();
  pc::ClearScreen();
  FlashBanner();
  BlankDisplay();
  pc::ClearScreen();

  bool storeFull = false;
  while (!pc::EndOfText(file)) {
    pc::WriteChar(pc::ReadTextChar(file));
    if (pc::CursorRow() == kBottomRow) {
      CopyScreenToStore(writePosition);
      writePosition = static_cast<uint16_t>(writePosition + kPageSize);
      ++pages;
      // The store holds 16 pages: a document that would need more keeps
      // its first 16 and is not read further.
      if (pages == kPageStorePages) {
        storeFull = true;
        break;
      }
      pc::ClearScreen();
      UnblankDisplay();
      FlashBanner();
      BlankDisplay();
      pc::ClearScreen();
    }
  }
  if (!storeFull) {
    ++pages;
    CopyScreenToStore(writePosition);
  }

  pc::CloseText(file);
  pc::RouteOutputToConsole();
  UnblankDisplay();
  pc::ClearScreen();
  return pages;
}

}  // namespace quendal
