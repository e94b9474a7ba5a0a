// Under the address sanitizer the virtual heap's free memory is poisoned:
// a read past the end of a block, or from a released one, is reported.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/dos/heap.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

uint8_t ReadAt(const volatile uint8_t* p) { return *p; }

TEST(HeapPoisonDeathTest, ReadsOutsideTheBlocksHeldAreReported) {
  if (!kAddressSanitizer) GTEST_SKIP() << "needs the address sanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  pc::Heap heap(4096);
  uint8_t* block = heap.Allocate(100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ReadAt(block + 99), 0);  // inside: fine
  EXPECT_DEATH(ReadAt(block + 100), "use-after-poison");
  EXPECT_DEATH(ReadAt(block + 200), "use-after-poison");
  uint8_t* second = heap.Allocate(16);
  ASSERT_TRUE(heap.Release(second, 16));
  EXPECT_DEATH(ReadAt(second), "use-after-poison");
  // Taken again, the memory is usable again.
  ASSERT_EQ(heap.Allocate(16), second);
  second[15] = 0x5A;
  EXPECT_EQ(ReadAt(second + 15), 0x5A);
}

}  // namespace
