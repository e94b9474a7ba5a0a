// Timer channel 2 in mode 0, as the speaker output drives it: the output
// goes low when a count is written and high when the count has run out;
// port 61h bit 0 gates the count and bit 5 reads the output back.
#include <gtest/gtest.h>

#include "platform/hardware.h"
#include "platform/machine.h"

namespace {

using pc::Machine;

bool Output() { return pc::CurrentMachine().systemControl.ReadPort(0x61) & 0x20; }

TEST(PitChannel2Mode0, OutputLowForCountTicksAfterEachWrite) {
  for (uint8_t count : {1, 18, 63}) {
    Machine m;
    pc::WritePort(0x61, 0x03);  // gate and speaker on
    pc::WritePort(0x43, 0x90);  // channel 2, low byte only, mode 0
    EXPECT_FALSE(Output()) << "mode 0 starts with the output low";
    m.Advance(100);
    pc::Ticks written = m.now;
    pc::WritePort(0x42, count);  // loaded one input clock after the write
    pc::Ticks high = written + 1 + count;
    m.AdvanceTo(high - 1);
    EXPECT_FALSE(Output()) << "count " << int(count) << " one tick before it runs out";
    m.AdvanceTo(high);
    EXPECT_TRUE(Output()) << "count " << int(count) << " has run out";
    m.Advance(1000);
    EXPECT_TRUE(Output()) << "stays high until the next count";
    pc::WritePort(0x42, count);
    EXPECT_FALSE(Output()) << "a new count takes the output low at once";
  }
}

TEST(PitChannel2Mode0, LowGateHoldsTheCount) {
  Machine m;
  pc::WritePort(0x61, 0x02);  // speaker connected, gate low
  pc::WritePort(0x43, 0x90);
  pc::WritePort(0x42, 50);
  m.Advance(200);
  EXPECT_FALSE(Output()) << "no counting while the gate is low";
  pc::WritePort(0x61, 0x03);
  pc::Ticks opened = m.now;
  m.AdvanceTo(opened + 40);
  EXPECT_FALSE(Output());
  m.AdvanceTo(opened + 51);
  EXPECT_TRUE(Output());
}

}  // namespace
