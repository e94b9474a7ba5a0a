// Buffers that start as zeros without being written: small ones from
// calloc, large ones in their own mapping for large pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/zeroed_pages.h"

namespace {

using Bytes = std::vector<uint8_t, pc::ZeroedPagesAllocator<uint8_t>>;

size_t NonZero(const Bytes& b) { return b.size() - static_cast<size_t>(std::count(b.begin(), b.end(), 0)); }

// Each size is taken three times, each time after the last one was filled
// and freed: the host may give the same memory back, and it must be zero.
TEST(ZeroedPages, EveryBufferStartsAsZerosAlsoOnReusedMemory) {
  for (size_t size : {size_t{4096}, size_t{600000}, pc::kLargePageBytes - 1, pc::kLargePageBytes,
                      3 * pc::kLargePageBytes + 5}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(testing::Message() << size << " bytes, round " << round);
      Bytes b(size);
      ASSERT_EQ(b.size(), size);
      EXPECT_EQ(NonZero(b), 0u);
      std::fill(b.begin(), b.end(), uint8_t{0xA5});  // the whole block is writable
      EXPECT_EQ(b.back(), 0xA5);
    }
  }
}

// A raw output buffer grows by push_back from a small block into large
// pages: the bytes come along, and the new part starts as zeros.
TEST(ZeroedPages, GrowingIntoLargePagesKeepsTheBytes) {
  Bytes b;
  b.reserve(1000);
  const size_t n = pc::kLargePageBytes + 12345;
  for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i * 7));
  ASSERT_GE(b.capacity(), pc::kLargePageBytes);
  size_t wrong = 0;
  for (size_t i = 0; i < n; ++i) wrong += b[i] != static_cast<uint8_t>(i * 7);
  EXPECT_EQ(wrong, 0u);
  b.resize(b.capacity());
  EXPECT_EQ(std::count(b.begin() + static_cast<std::ptrdiff_t>(n), b.end(), 0),
            static_cast<std::ptrdiff_t>(b.size() - n));
}

}  // namespace
