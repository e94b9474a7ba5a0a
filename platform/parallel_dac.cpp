/*
 * Claims the parallel data ports on the bus and keeps the last level written to each; a write that
 * changes a level also moves a running sum and reports the time to the listener, if one is set.
 */
#include "platform/parallel_dac.h"

#include "platform/machine.h"

namespace pc {

namespace {
int IndexOf(uint16_t port) {
  for (size_t i = 0; i < ParallelDac::kDataPorts.size(); ++i)
    if (ParallelDac::kDataPorts[i] == port) return static_cast<int>(i);
  return -1;
}
}  // namespace

ParallelDac::ParallelDac(Machine& m) : machine(m) {
  for (uint16_t port : kDataPorts) machine.bus.Attach(port, port, this);
}

ParallelDac::~ParallelDac() {
  // A port that another device has since taken over stays attached to it.
  for (uint16_t port : kDataPorts)
    if (machine.bus.OwnerOf(port) == this) machine.bus.Detach(port, port);
}

uint8_t ParallelDac::LevelAt(uint16_t port) const {
  int i = IndexOf(port);
  return i < 0 ? kSilence : levels[i];
}

uint8_t ParallelDac::ReadPort(uint16_t port) { return LevelAt(port); }

void ParallelDac::WritePort(uint16_t port, uint8_t value) {
  int i = IndexOf(port);
  if (i < 0 || levels[i] == value) return;
  // Adding just the difference keeps the sum current: a level going from 128 to 130 adds 2.
  centredSum += value - levels[i];
  levels[i] = value;
  if (outputChanged) outputChanged(machine.now);
}

}  // namespace pc
