#include "platform/heap.h"

namespace pc {

Heap::Heap(uint32_t size) : arena(size) {}
uint8_t* Heap::Allocate(uint32_t) { return nullptr; }
void Heap::Release(void*, uint32_t) {}
uint32_t Heap::LargestFreeBlock() const { return 0; }
uint32_t Heap::TotalFree() const { return 0; }

}  // namespace pc
