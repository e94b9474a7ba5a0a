// Conventional memory free for the program, as one heap: blocks are taken
// first-fit from an arena of the configured size, so "largest free block"
// means what it meant under DOS, fragmentation included.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {

class Heap {
 public:
  explicit Heap(uint32_t size);

  // nullptr when no free block is large enough.
  uint8_t* Allocate(uint32_t size);
  void Release(void* block, uint32_t size);
  uint32_t LargestFreeBlock() const;
  uint32_t TotalFree() const;

 private:
  std::vector<uint8_t> arena;
};

}  // namespace pc
