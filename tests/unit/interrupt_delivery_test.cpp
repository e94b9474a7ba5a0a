// Interrupt delivery: timer rate, masking, handler exclusivity, EOI.
#include <gtest/gtest.h>

#include "platform/hardware.h"
#include "platform/machine.h"

namespace {

using pc::Machine;

// Points vector 8 at small counting handlers, programs timer channel 0 and advances virtual time,
// then checks how many interrupts got through. The handlers take no arguments, so they report
// through these file-level variables, which must be cleared before each run: the fixture does it
// in SetUp, and the rate test clears the count for each divisor.
int interruptCount = 0;
bool insideHandler = false;
bool nestedEntry = false;

void CountingHandler() {
  if (insideHandler) nestedEntry = true;
  insideHandler = true;
  ++interruptCount;
  pc::WritePort(0x20, 0x20);
  insideHandler = false;
}

void SlowHandlerWithoutEoi() { ++interruptCount; }

// insideHandler stays set across the 400 ticks, more than two periods at divisor 149, so an
// interrupt delivered before the EOI would find it set and record a nested entry.
void SlowHandler() {
  if (insideHandler) nestedEntry = true;
  insideHandler = true;
  ++interruptCount;
  // Longer than the timer period: the next interrupt must wait for the end.
  pc::CurrentMachine().Advance(400);
  pc::WritePort(0x20, 0x20);
  insideHandler = false;
}

// The control word 0x36 announces low byte, then high byte, so the order of the two writes
// matters: 149 goes out as 0x95, then 0x00.
void ProgramChannel0(uint16_t divisor) {
  pc::WritePort(0x43, 0x36);
  pc::WritePort(0x40, divisor & 0xFF);
  pc::WritePort(0x40, divisor >> 8);
}

class InterruptDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    interruptCount = 0;
    insideHandler = false;
    nestedEntry = false;
  }
  Machine machine;
};

TEST(InterruptRate, DivisorRateOverOneSecond) {
  struct Case {
    uint16_t divisor;
    int expected;  // 1193182 / divisor, rounded
  };
  for (Case c : {Case{149, 8008}, Case{99, 12052}, Case{198, 6026}}) {
    interruptCount = 0;
    Machine m;
    pc::SetInterruptVector(8, CountingHandler);
    ProgramChannel0(c.divisor);
    m.Advance(pc::kPitInputHz);
    EXPECT_NEAR(interruptCount, c.expected, 1) << "divisor " << c.divisor;
  }
}

TEST_F(InterruptDelivery, NoneWhileMaskedThenOneLatchedRequest) {
  pc::SetInterruptVector(8, CountingHandler);
  ProgramChannel0(149);
  pc::WritePort(0x21, 0x01);
  machine.Advance(pc::kPitInputHz / 10);
  EXPECT_EQ(interruptCount, 0);
  pc::WritePort(0x21, 0x00);  // the latched request comes at once, only once
  EXPECT_EQ(interruptCount, 1);
}

TEST_F(InterruptDelivery, NoneWhileInterruptsDisabled) {
  pc::SetInterruptVector(8, CountingHandler);
  ProgramChannel0(149);
  pc::DisableInterrupts();
  machine.Advance(pc::kPitInputHz / 10);
  EXPECT_EQ(interruptCount, 0);
  pc::EnableInterrupts();
  EXPECT_EQ(interruptCount, 1);
}

TEST_F(InterruptDelivery, HandlerNeverNests) {
  pc::SetInterruptVector(8, SlowHandler);
  ProgramChannel0(149);
  machine.Advance(pc::kPitInputHz / 10);
  EXPECT_FALSE(nestedEntry);
  // A tenth of a second is 119318 ticks, room for at most about 298 runs of 400 ticks; more than
  // 100 shows that interrupts keep coming after each EOI.
  EXPECT_GT(interruptCount, 100);
}

TEST_F(InterruptDelivery, WithoutEoiTheLineStaysBlocked) {
  pc::SetInterruptVector(8, SlowHandlerWithoutEoi);
  ProgramChannel0(149);
  machine.Advance(pc::kPitInputHz / 10);
  EXPECT_EQ(interruptCount, 1);
  pc::WritePort(0x20, 0x20);  // the EOI, late: the latched request follows
  EXPECT_EQ(interruptCount, 2);
}

}  // namespace
