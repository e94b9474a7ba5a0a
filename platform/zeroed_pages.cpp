#include "platform/zeroed_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace pc {

namespace {
std::size_t WholeLargePages(std::size_t bytes) { return (bytes + kLargePageBytes - 1) & ~(kLargePageBytes - 1); }
}  // namespace

void* MapLargePages(std::size_t bytes) {
  const std::size_t length = WholeLargePages(bytes);
  if (length < bytes || length + kLargePageBytes < length) return nullptr;
  // One large page more than needed, so that an aligned start lies inside;
  // what lies before and after it goes back at once.
  void* mapped = mmap(nullptr, length + kLargePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kLargePageBytes - 1) & ~std::uintptr_t{kLargePageBytes - 1};
  if (aligned > start) munmap(mapped, aligned - start);
  const std::size_t tail = start + length + kLargePageBytes - (aligned + length);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
  auto* block = reinterpret_cast<void*>(aligned);
  // Only advice: without large pages the block is ordinary fresh pages.
  madvise(block, length, MADV_HUGEPAGE);
  return block;
}

void UnmapLargePages(void* block, std::size_t bytes) { munmap(block, WholeLargePages(bytes)); }

}  // namespace pc
