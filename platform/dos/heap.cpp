#include "platform/dos/heap.h"

#include <iterator>

// Under the address sanitizer the free parts of the arena are poisoned, so
// that a read or write into memory the program does not hold (past the end
// of a block, into a released one) is reported like one on the host heap.
#if defined(__SANITIZE_ADDRESS__)
#define NERITH_POISON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NERITH_POISON_HEAP 1
#endif
#endif
#ifdef NERITH_POISON_HEAP
#include <sanitizer/asan_interface.h>
#endif

namespace pc {

namespace {
void MarkFree([[maybe_unused]] uint8_t* p, [[maybe_unused]] uint32_t length) {
#ifdef NERITH_POISON_HEAP
  ASAN_POISON_MEMORY_REGION(p, length);
#endif
}
void MarkInUse([[maybe_unused]] uint8_t* p, [[maybe_unused]] uint32_t length) {
#ifdef NERITH_POISON_HEAP
  ASAN_UNPOISON_MEMORY_REGION(p, length);
#endif
}
}  // namespace

Heap::Heap(uint32_t size) : arena(size / kHeapGranule * kHeapGranule) {
  if (!arena.empty()) freeBlocks.emplace(0, static_cast<uint32_t>(arena.size()));
  MarkFree(arena.data(), static_cast<uint32_t>(arena.size()));
}

Heap::~Heap() { MarkInUse(arena.data(), static_cast<uint32_t>(arena.size())); }

uint32_t Heap::RoundUp(uint32_t size) {
  if (size == 0) return kHeapGranule;
  uint64_t rounded = (static_cast<uint64_t>(size) + kHeapGranule - 1) / kHeapGranule * kHeapGranule;
  return rounded > UINT32_MAX ? 0 : static_cast<uint32_t>(rounded);  // 0: cannot be had
}

uint8_t* Heap::Allocate(uint32_t size) {
  uint32_t need = RoundUp(size);
  if (need == 0) return nullptr;
  // First fit: the lowest free block that is large enough, as a DOS heap
  // without a free list cache would find it.
  for (auto it = freeBlocks.begin(); it != freeBlocks.end(); ++it) {
    if (it->second < need) continue;
    uint32_t offset = it->first;
    uint32_t rest = it->second - need;
    freeBlocks.erase(it);
    if (rest > 0) freeBlocks.emplace(offset + need, rest);
    MarkInUse(arena.data() + offset, size);
    return arena.data() + offset;
  }
  return nullptr;
}

bool Heap::Release(void* block, uint32_t size) {
  uint32_t length = RoundUp(size);
  auto* p = static_cast<uint8_t*>(block);
  if (p == nullptr || length == 0 || p < arena.data() || p >= arena.data() + arena.size()) return false;
  uint32_t offset = static_cast<uint32_t>(p - arena.data());
  if (offset % kHeapGranule != 0 || length > arena.size() - offset) return false;
  uint32_t end = offset + length;

  // The range must lie wholly in memory that is in use.
  auto next = freeBlocks.lower_bound(offset);
  if (next != freeBlocks.end() && next->first < end) return false;
  auto prev = next == freeBlocks.begin() ? freeBlocks.end() : std::prev(next);
  if (prev != freeBlocks.end() && prev->first + prev->second > offset) return false;
  MarkFree(p, length);

  // Coalesce with the free neighbours on either side.
  if (next != freeBlocks.end() && next->first == end) {
    length += next->second;
    freeBlocks.erase(next);
  }
  if (prev != freeBlocks.end() && prev->first + prev->second == offset) {
    prev->second += length;
  } else {
    freeBlocks.emplace(offset, length);
  }
  return true;
}

uint32_t Heap::LargestFreeBlock() const {
  uint32_t largest = 0;
  for (const auto& [offset, length] : freeBlocks) largest = length > largest ? length : largest;
  return largest;
}

uint32_t Heap::TotalFree() const {
  uint32_t total = 0;
  for (const auto& [offset, length] : freeBlocks) total += length;
  return total;
}

}  // namespace pc
