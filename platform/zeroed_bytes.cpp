#include "platform/zeroed_bytes.h"

#include <array>
#include <cstring>

#include "platform/zeroed_pages.h"

namespace pc {

namespace {

// Fresh storage comes zeroed from the system's pages, the way every large
// buffer of the machine gets it (zeroed_pages.h).
ZeroedPagesAllocator<uint8_t> fresh;

// Two blocks make one machine (memory and arena); two more cover tests
// that switch between arena sizes.
constexpr size_t kSpareCount = 4;

struct SpareBlocks {
  struct Block {
    uint8_t* at = nullptr;
    size_t bytes = 0;
  };
  std::array<Block, kSpareCount> blocks;
  ~SpareBlocks();
};

// Per thread: a machine lives on one, and no lock is needed.
thread_local SpareBlocks spares;
// Set when the thread's spares are gone: a buffer that outlives them (in a
// static machine) is freed the ordinary way.
thread_local bool sparesGone = false;

SpareBlocks::~SpareBlocks() {
  for (Block& b : blocks)
    if (b.at != nullptr) fresh.deallocate(b.at, b.bytes);
  sparesGone = true;
}

uint8_t* TakeSpareBlock(size_t bytes) {
  if (sparesGone) return nullptr;
  for (SpareBlocks::Block& b : spares.blocks) {
    if (b.at != nullptr && b.bytes == bytes) {
      uint8_t* block = b.at;
      b = {};
      return block;
    }
  }
  return nullptr;
}

bool KeepSpareBlock(uint8_t* block, size_t bytes) {
  if (sparesGone) return false;
  for (SpareBlocks::Block& b : spares.blocks) {
    if (b.at == nullptr) {
      b = {block, bytes};
      return true;
    }
  }
  return false;
}

}  // namespace

ZeroedBytes::ZeroedBytes(size_t size) : length(size) {
  // A kept block is cleared here; a new one is zero already and its pages
  // are faulted in only when first used.
  bytes = TakeSpareBlock(size);
  if (bytes != nullptr) {
    std::memset(bytes, 0, size);
    return;
  }
  bytes = fresh.allocate(size == 0 ? 1 : size);
}

ZeroedBytes::~ZeroedBytes() {
  if (!KeepSpareBlock(bytes, length)) fresh.deallocate(bytes, length);
}

}  // namespace pc
