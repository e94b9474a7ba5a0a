// A machine built after another reuses the storage of its memory and heap
// arena; it must still power on exactly as the first one did.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/dos/heap.h"
#include "platform/machine.h"
#include "platform/zeroed_bytes.h"

namespace {

TEST(ZeroedBytes, StorageGivenBackComesBackZeroed) {
  const uint8_t* first = nullptr;
  {
    pc::ZeroedBytes bytes(4096);
    first = bytes.data();
    std::memset(bytes.data(), 0xA5, bytes.size());
  }
  pc::ZeroedBytes other(1000);  // another size does not take it
  pc::ZeroedBytes again(4096);
  ASSERT_EQ(again.data(), first) << "the storage was not reused, so this test shows nothing";
  EXPECT_EQ(other.size(), 1000u);
  for (uint8_t b : again) ASSERT_EQ(b, 0);
}

TEST(ZeroedBytes, MachineAfterAMachinePowersOnAsTheFirstDid) {
  pc::MachineConfig config;
  config.startupText = "C:\\>";
  std::vector<uint8_t> powerOn;
  const uint8_t* firstMemory = nullptr;
  uint32_t freeAtPowerOn = 0;
  {
    pc::Machine first(config);
    powerOn.assign(first.memory.begin(), first.memory.end());
    firstMemory = first.memory.data();
    freeAtPowerOn = first.heap->TotalFree();
    // Everything the program could leave behind: all of memory scribbled
    // over, and heap blocks written and never released.
    std::memset(first.memory.data(), 0x5A, first.memory.size());
    for (int i = 0; i < 4; ++i) {
      uint8_t* block = first.heap->Allocate(50000);
      ASSERT_NE(block, nullptr);
      std::memset(block, 0xC3, 50000);
    }
  }
  pc::Machine second(config);
  ASSERT_EQ(second.memory.data(), firstMemory) << "the storage was not reused, so this test shows nothing";
  EXPECT_TRUE(std::equal(powerOn.begin(), powerOn.end(), second.memory.begin()));
  EXPECT_EQ(second.heap->TotalFree(), freeAtPowerOn);
  EXPECT_EQ(second.heap->LargestFreeBlock(), freeAtPowerOn);
  uint8_t* block = second.heap->Allocate(freeAtPowerOn);
  ASSERT_NE(block, nullptr);
  for (uint32_t i = 0; i < freeAtPowerOn; ++i) ASSERT_EQ(block[i], 0) << "at " << i;
}

}  // namespace
