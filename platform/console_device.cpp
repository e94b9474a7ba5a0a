#include "platform/console_device.h"

#include "platform/machine.h"

namespace pc {

ConsoleDevice::ConsoleDevice(Machine& m) : machine(m), ansiInstalled(m.config.ansiDriver) {}
void ConsoleDevice::Write(uint8_t byte) { Teletype(byte); }
void ConsoleDevice::Teletype(uint8_t) {}

}  // namespace pc
