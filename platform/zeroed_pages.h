// An allocator for large byte buffers that start as zeros, without writing
// the zeros.
//
// A buffer of a few hundred kilobytes comes to the process as fresh pages
// from the system, which are zero already; a std::vector that fills it
// with zeros touches every page, and each first touch is a page fault
// (about 3 us each on the machine of the benchmarks, hundreds of them at
// every start). With this allocator the memory comes from calloc, which
// knows when the pages are fresh and clears only when they are not, and a
// vector's value-initialised elements are left as calloc gave them: a page
// is faulted in when the program first uses it, or never.
//
// Only for buffers that are sized once (vector(n), assign of a new size
// into an empty vector): a resize down and then up within the capacity
// would leave the old values in the elements it brings back.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace pc {

template <typename T>
struct ZeroedPagesAllocator {
  static_assert(std::is_trivial_v<T>, "the zero bytes from calloc must be a value-initialised T");
  using value_type = T;

  ZeroedPagesAllocator() = default;
  template <typename U>
  ZeroedPagesAllocator(const ZeroedPagesAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }

  // Value-initialisation: calloc has made it zero.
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
