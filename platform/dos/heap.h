// Conventional memory free for the program, as one heap: blocks are taken
// first-fit from an arena of the configured size, so "largest free block"
// means what it meant under DOS, fragmentation included.
//
// Block sizes are rounded up to the 8-byte granule of the heap (a request
// of 0 bytes still takes one granule); the caller passes the same size to
// Release that it asked for, as with the language's FreeMem.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/zeroed_bytes.h"

namespace pc {

constexpr uint32_t kHeapGranule = 8;

class Heap {
 public:
  explicit Heap(uint32_t size);
  ~Heap();
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  // nullptr when no free block is large enough.
  uint8_t* Allocate(uint32_t size);
  // False, with nothing changed, when the range is not a block that is in
  // use: outside the arena, misaligned, or overlapping free memory.
  bool Release(void* block, uint32_t size);
  uint32_t LargestFreeBlock() const;
  uint32_t TotalFree() const;
  uint32_t Size() const { return static_cast<uint32_t>(arena.size()); }

  static uint32_t RoundUp(uint32_t size);

 private:
  ZeroedBytes arena;  // storage kept between machines (zeroed_bytes.h)
  std::map<uint32_t, uint32_t> freeBlocks;  // offset -> length, never adjacent
};

}  // namespace pc
