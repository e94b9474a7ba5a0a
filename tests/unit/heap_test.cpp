// The heap: first fit, 8-byte granules, exact largest free block,
// coalescing release and refusal of releases that do not match a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/dos/heap.h"

namespace {

using pc::Heap;

struct LimitCase {
  const char* what;
  uint32_t arena;
  uint32_t request;
  bool fits;
  uint32_t largestAfter;
};

TEST(HeapLimits, RequestsAgainstTheArenaSize) {
  const LimitCase cases[] = {
      {"exactly the whole arena", 64000, 64000, true, 0},
      {"one byte more than the arena", 64000, 64001, false, 64000},
      {"an arena that is not a whole number of granules is cut down", 63999, 63999, false, 63992},
      {"a request is rounded up to the granule", 96, 89, true, 0},
      {"a rounded request that no longer fits", 96, 97, false, 96},
      {"a zero-byte request still takes a granule", 16, 0, true, 8},
      {"an empty arena gives nothing", 0, 1, false, 0},
      {"a request near 4 GB does not wrap", 64, 0xFFFFFFFFu, false, 64},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    Heap heap(c.arena);
    uint8_t* block = heap.Allocate(c.request);
    EXPECT_EQ(block != nullptr, c.fits);
    EXPECT_EQ(heap.LargestFreeBlock(), c.largestAfter);
  }
}

TEST(HeapLimits, BlocksDoNotOverlapAndAreGranuleAligned) {
  Heap heap(1000);
  std::vector<uint8_t*> blocks;
  while (uint8_t* b = heap.Allocate(13)) blocks.push_back(b);
  // 13 bytes take 16: 62 blocks of 16 in 1000 bytes, 8 bytes left over.
  ASSERT_EQ(blocks.size(), 62u);
  EXPECT_EQ(heap.TotalFree(), 8u);
  for (size_t i = 1; i < blocks.size(); ++i) EXPECT_EQ(blocks[i] - blocks[i - 1], 16);
  for (uint8_t* b : blocks) EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % pc::kHeapGranule, 0u);
}

TEST(HeapFragmentation, LargestFreeBlockSeesTheHoles) {
  Heap heap(1000);
  uint8_t* a = heap.Allocate(100);  // 104 bytes each
  uint8_t* b = heap.Allocate(100);
  uint8_t* c = heap.Allocate(100);
  ASSERT_TRUE(a && b && c);
  uint8_t* rest = heap.Allocate(600);  // leaves 88 at the end
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(heap.LargestFreeBlock(), 88u);

  ASSERT_TRUE(heap.Release(b, 100));
  EXPECT_EQ(heap.LargestFreeBlock(), 104u);
  EXPECT_EQ(heap.TotalFree(), 192u);
  // Two holes of 104 and 88 give no 150-byte block although 192 are free.
  EXPECT_EQ(heap.Allocate(150), nullptr);

  // First fit: a small block goes into the lowest hole that holds it.
  uint8_t* small = heap.Allocate(50);
  EXPECT_EQ(small, b);
  EXPECT_EQ(heap.LargestFreeBlock(), 88u);
}

TEST(HeapFragmentation, ReleaseCoalescesWithBothNeighbours) {
  const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {0, 2, 1}, {1, 0, 2}};
  for (const auto& order : orders) {
    SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
    Heap heap(312);
    uint8_t* blocks[3] = {heap.Allocate(100), heap.Allocate(100), heap.Allocate(100)};
    ASSERT_EQ(heap.LargestFreeBlock(), 0u);
    for (int i : order) ASSERT_TRUE(heap.Release(blocks[i], 100));
    EXPECT_EQ(heap.LargestFreeBlock(), 312u);
    EXPECT_EQ(heap.Allocate(312), blocks[0]);
  }
}

TEST(HeapRelease, RefusesWhatIsNotABlockInUse) {
  Heap heap(256);
  uint8_t* a = heap.Allocate(64);
  uint8_t* b = heap.Allocate(64);
  ASSERT_TRUE(a && b);
  uint8_t outside[16];
  struct Case {
    const char* what;
    void* block;
    uint32_t size;
  } cases[] = {
      {"null", nullptr, 8},
      {"a pointer outside the arena", outside, 8},
      {"a misaligned pointer", a + 3, 8},
      {"a range running into free memory", b, 72},
      {"a range running past the arena", b, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(heap.Release(c.block, c.size));
    EXPECT_EQ(heap.TotalFree(), 128u);
  }
  ASSERT_TRUE(heap.Release(a, 64));
  EXPECT_FALSE(heap.Release(a, 64)) << "double release";
  EXPECT_EQ(heap.TotalFree(), 192u);
}

// A run must not depend on what the host's allocator left in memory: every
// heap starts as zeros, also one whose arena the host had used and freed
// just before (the arena's pages are not cleared by writing them).
TEST(HeapArena, StartsAsZerosEvenOnReusedHostMemory) {
  constexpr uint32_t kSize = 600000;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Heap heap(kSize);
    uint8_t* all = heap.Allocate(kSize);
    ASSERT_NE(all, nullptr);
    uint32_t nonZero = 0;
    for (uint32_t i = 0; i < kSize; ++i) nonZero += all[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    std::fill(all, all + kSize, uint8_t{0xA5});  // left for the next round's heap
    ASSERT_TRUE(heap.Release(all, kSize));
  }
}

}  // namespace
