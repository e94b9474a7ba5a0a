#include "platform/zeroed_bytes.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

namespace pc {

namespace {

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
  for (Block& b : blocks) std::free(b.at);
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
  // A kept block is cleared here; a new one comes from calloc, whose fresh
  // pages are zero already and are faulted in only when first used.
  bytes = TakeSpareBlock(size);
  if (bytes != nullptr) {
    std::memset(bytes, 0, size);
    return;
  }
  bytes = static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : size, 1));
  if (bytes == nullptr) throw std::bad_alloc();
}

ZeroedBytes::~ZeroedBytes() {
  if (!KeepSpareBlock(bytes, length)) std::free(bytes);
}

}  // namespace pc
