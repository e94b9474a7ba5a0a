// quendal's one global record and its shared types.
#pragma once

#include <cstdint>

#include "platform/short_string.h"

namespace quendal {

enum class AdapterClass : uint8_t { Monochrome = 0, Cga = 1, EgaVga = 2 };
enum class LineMode : uint8_t { Lines25, Lines50 };

struct CatalogueEntry {
  pc::ShortString<12> name;
  pc::ShortString<30> author;
  pc::ShortString<30> title;
};

constexpr int kCatalogueCapacity = 256;
constexpr uint32_t kPageStoreSize = 64000;
constexpr uint32_t kPageSize = 4000;
constexpr int kPageStorePages = 16;

// Up to 16 captured 80x25 screens, one after the other.
struct PageStore {
  uint8_t bytes[kPageStoreSize];
};

struct ViewerState {
  CatalogueEntry entries[kCatalogueCapacity];
  uint8_t lastIndex;
  // Number of catalogue lines read (0..256). An empty catalogue has no
  // entry 0, which lastIndex alone cannot say.
  uint16_t entryCount;
  PageStore* pageStore;
  uint8_t listTop;
  uint8_t cursorRow;
  AdapterClass adapter;
  LineMode lineMode;
};

// All fields zero when the program starts.
extern ViewerState viewer;

}  // namespace quendal
