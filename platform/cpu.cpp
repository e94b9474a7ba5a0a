#include "platform/cpu.h"

#include <cstdio>

#include "platform/machine.h"

namespace pc {

namespace {

constexpr uint32_t kInterruptFlag = 1u << 9;
constexpr uint32_t kHighFlagBits = 0xF000;  // IOPL, NT and bit 15
constexpr uint32_t kAlignmentCheck = 1u << 18;
constexpr uint32_t kReservedOne = 1u << 1;

CpuState& Cpu() { return CurrentMachine().cpu; }

uint32_t CurrentFlags() {
  Machine& m = CurrentMachine();
  uint32_t f = (m.cpu.flags & ~kInterruptFlag) | kReservedOne;
  if (m.interruptsEnabled) f |= kInterruptFlag;
  return f;
}

void StoreFlags(uint32_t value) {
  Machine& m = CurrentMachine();
  int cpuClass = m.config.cpuClass;
  if (cpuClass <= 1) value |= kHighFlagBits;
  else if (cpuClass == 2) value &= ~kHighFlagBits;
  else value &= ~0x8000u;  // bit 15 is reserved from the 80386 on
  if (cpuClass <= 3) value &= ~kAlignmentCheck;
  m.cpu.flags = value | kReservedOne;
  if (value & kInterruptFlag) m.EnableInterrupts();
  else m.DisableInterrupts();
}

void Require32Bit(const char* what) {
  if (CurrentMachine().config.cpuClass >= 3) return;
  std::fprintf(stderr, "invalid instruction on this processor: %s\n", what);
  EndProgram(6);
}

}  // namespace

uint16_t PushStackPointerAndPop() {
  uint16_t sp = static_cast<uint16_t>(Cpu().stackPointer);
  return CurrentMachine().config.cpuClass <= 1 ? static_cast<uint16_t>(sp - 2) : sp;
}

uint16_t StackPointer() { return static_cast<uint16_t>(Cpu().stackPointer); }

uint16_t ReadFlags16() {
  uint32_t f = CurrentFlags();
  if (CurrentMachine().config.cpuClass <= 1) f |= kHighFlagBits;
  return static_cast<uint16_t>(f);
}

void WriteFlags16(uint16_t value) { StoreFlags((Cpu().flags & 0xFFFF0000u) | value); }

uint32_t ReadFlags32() {
  Require32Bit("PUSHFD");
  return CurrentFlags();
}

void WriteFlags32(uint32_t value) {
  Require32Bit("POPFD");
  StoreFlags(value);
}

uint32_t ReadStackPointer32() {
  Require32Bit("MOV from ESP");
  return Cpu().stackPointer;
}

void WriteStackPointer32(uint32_t value) {
  Require32Bit("MOV to ESP");
  Cpu().stackPointer = value;
}

}  // namespace pc
