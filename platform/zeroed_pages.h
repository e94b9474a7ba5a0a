// An allocator for large byte buffers that start as zeros, without writing
// the zeros.
//
// A buffer of a few hundred kilobytes comes to the process as fresh pages
// from the system, which are zero already; a std::vector that fills it
// with zeros touches every page, and each first touch is a page fault
// (about 2.5 us each on the machine of the benchmarks, hundreds of them at
// every start). With this allocator the memory comes from calloc, which
// knows when the pages are fresh and clears only when they are not, and a
// vector's value-initialised elements are left as calloc gave them: a page
// is faulted in when the program first uses it, or never.
//
// A buffer of 2 MiB or more (the raw output of a long run) is mapped on
// its own, aligned for the host's large pages and marked for them: its
// first touch of each 2 MiB brings in the whole block in one fault, about
// a tenth of the cost of 512 small ones. Where the host has no large pages
// these are ordinary pages.
//
// Only for buffers that are sized once or only grow (vector(n), reserve,
// push_back): a resize down and then up within the capacity would leave
// the old values in the elements it brings back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace pc {

// From this size on, a block is mapped for large pages.
constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

// Zeroed memory for `bytes` (at least kLargePageBytes), in whole large
// pages; null when the host has none to give.
void* MapLargePages(std::size_t bytes);
void UnmapLargePages(void* block, std::size_t bytes);

template <typename T>
struct ZeroedPagesAllocator {
  static_assert(std::is_trivial_v<T>, "the zero bytes of fresh memory must be a value-initialised T");
  using value_type = T;

  ZeroedPagesAllocator() = default;
  template <typename U>
  ZeroedPagesAllocator(const ZeroedPagesAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* p = n * sizeof(T) >= kLargePageBytes ? MapLargePages(n * sizeof(T)) : std::calloc(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) >= kLargePageBytes) {
      UnmapLargePages(p, n * sizeof(T));
    } else {
      std::free(p);
    }
  }

  // Value-initialisation: the memory is zero already.
  template <typename U>
  void construct(U*) noexcept {}
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <typename U>
  bool operator==(const ZeroedPagesAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace pc
