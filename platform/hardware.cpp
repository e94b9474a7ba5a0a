#include "platform/hardware.h"

#include <cstring>

#include "platform/bios/bios.h"

namespace pc {

uint8_t ReadPort(uint16_t port) { return CurrentMachine().In(port); }
void WritePort(uint16_t port, uint8_t value) { CurrentMachine().Out(port, value); }

void DisableInterrupts() { CurrentMachine().DisableInterrupts(); }
void EnableInterrupts() { CurrentMachine().EnableInterrupts(); }

void CallInterrupt(uint8_t number, Registers& r) {
  Machine& m = CurrentMachine();
  switch (number) {
    case 0x10:
      m.bios->VideoService(r);
      break;
    case 0x15:
      m.bios->SystemService(r);
      break;
    case 0x16:
      m.bios->KeyboardService(r);
      break;
    default:
      break;  // no other software interrupt has a service here
  }
}

InterruptHandler GetInterruptVector(uint8_t number) { return CurrentMachine().vectors[number]; }
void SetInterruptVector(uint8_t number, InterruptHandler handler) { CurrentMachine().vectors[number] = handler; }
void SetTimerBlockForm(InterruptHandler handler, TimerBlockHandler block) {
  CurrentMachine().SetTimerBlockForm(handler, block);
}
TimerBlockHandler GetTimerBlockForm(InterruptHandler handler) { return CurrentMachine().TimerBlockFormOf(handler); }

uint8_t* MemoryAt(uint16_t segment, uint16_t offset) { return CurrentMachine().MemoryAt(segment, offset); }

void CopyToMemory(uint16_t segment, uint16_t offset, const void* source, size_t count) {
  Machine& m = CurrentMachine();
  uint32_t address = (static_cast<uint32_t>(segment) << 4) + offset;
  const uint8_t* s = static_cast<const uint8_t*>(source);
  if (address + count <= Machine::kMemorySize) {
    std::memcpy(m.memory.data() + address, s, count);
    return;
  }
  for (size_t i = 0; i < count; ++i) m.WriteByte(address + static_cast<uint32_t>(i), s[i]);
}

void CopyFromMemory(void* target, uint16_t segment, uint16_t offset, size_t count) {
  Machine& m = CurrentMachine();
  uint32_t address = (static_cast<uint32_t>(segment) << 4) + offset;
  uint8_t* t = static_cast<uint8_t*>(target);
  if (address + count <= Machine::kMemorySize) {
    std::memcpy(t, m.memory.data() + address, count);
    return;
  }
  for (size_t i = 0; i < count; ++i) t[i] = m.ReadByte(address + static_cast<uint32_t>(i));
}

}  // namespace pc
