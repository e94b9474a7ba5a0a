#include "platform/devices/system_control.h"

#include "platform/machine.h"

namespace pc {

SystemControl::SystemControl(Machine& m) : machine(m) { machine.bus.Attach(0x61, 0x61, this); }

uint8_t SystemControl::ReadPort(uint16_t) {
  refresh = !refresh;
  uint8_t result = value & 0x0F;
  if (refresh) result |= 0x10;
  if (machine.pit.Channel2OutputAt(machine.now)) result |= 0x20;
  return result;
}

void SystemControl::WritePort(uint16_t, uint8_t v) {
  uint8_t changed = (value ^ v) & 0x03;
  value = v;
  if (changed & 0x01) machine.pit.SetChannel2Gate(v & 0x01, machine.now);
  if (changed && speakerChanged) speakerChanged(machine.now);
}

}  // namespace pc
