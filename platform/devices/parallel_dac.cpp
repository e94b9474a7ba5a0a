#include "platform/devices/parallel_dac.h"

#include "platform/machine.h"

namespace pc {

ParallelDac::ParallelDac(Machine& m) : machine(m) {
  for (uint16_t port : kDataPorts) machine.bus.Attach(port, port, this);
}

ParallelDac::~ParallelDac() {
  for (uint16_t port : kDataPorts)
    if (machine.bus.OwnerOf(port) == this) machine.bus.Detach(port, port);
}

uint8_t ParallelDac::LevelAt(uint16_t port) const {
  int i = IndexOf(port);
  return i < 0 ? kSilence : levels[i];
}

uint8_t ParallelDac::ReadPort(uint16_t port) { return LevelAt(port); }

void ParallelDac::WritePort(uint16_t port, uint8_t value) { WriteLevel(port, value, machine.now); }

void ParallelDac::WriteBlock(Machine& m, const PortBlock& block) {
  if (block.led) return PortDevice::WriteBlock(m, block);
  // Unheard, only the last level is left.
  size_t k = outputChanged ? 0 : block.count - 1;
  for (; k < block.count; ++k) WriteLevel(block.port, block.values[k], block.first + k * block.stride);
}

}  // namespace pc
