// The processor probe against each processor generation of the machine.
#include <gtest/gtest.h>

#include "platform/cpu.h"
#include "platform/machine.h"
#include "show/show.h"

namespace {

struct ProbeCase {
  int cpuClass;
  uint8_t expected;
};

class ProcessorProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProcessorProbe, GivesTheGeneration) {
  pc::MachineConfig config;
  config.cpuClass = GetParam().cpuClass;
  pc::Machine machine(config);
  EXPECT_EQ(show::ProbeProcessorClass(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Generations, ProcessorProbe,
                         ::testing::Values(ProbeCase{1, 1}, ProbeCase{2, 2}, ProbeCase{3, 3}, ProbeCase{4, 4}));

TEST(ProcessorProbeFlags, LeavesTheFlagsAsTheThirdTestFoundThem) {
  for (int cpuClass : {3, 4}) {
    SCOPED_TRACE(cpuClass);
    pc::MachineConfig config;
    config.cpuClass = cpuClass;
    pc::Machine machine(config);
    machine.EnableInterrupts();
    uint32_t stackBefore = pc::ReadStackPointer32();
    show::ProbeProcessorClass();
    // Bit 14 stays set from the second test; everything else, the
    // interrupt flag included, is as before, and so is the stack.
    EXPECT_TRUE(pc::ReadFlags16() & 0x4000);
    EXPECT_TRUE(machine.interruptsEnabled);
    EXPECT_EQ(pc::ReadFlags32() & (1u << 18), 0u);
    EXPECT_EQ(pc::ReadStackPointer32(), stackBefore);
  }
}

TEST(ProcessorProbeFlags, OldProcessorsKeepTheirFixedFlagBits) {
  pc::MachineConfig config;
  config.cpuClass = 1;
  pc::Machine m8086(config);
  pc::WriteFlags16(0);
  EXPECT_EQ(pc::ReadFlags16() & 0xF000, 0xF000);
}

}  // namespace
