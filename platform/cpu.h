// The processor's own stack and flag instructions, for a program that tells
// processor generations apart by how they behave. The generation is the
// machine's setting (MachineConfig::cpuClass): 1 = 8086, 2 = 80286,
// 3 = 80386, 4 = 80486.
//
//   8086   PUSH SP stores the value after the decrement; flag bits 12-15
//          always read 1
//   80286  flag bits 12-15 always read 0 in real mode
//   80386  flag bits 12-14 can be set; 32-bit flag bit 18 stays 0
//   80486  flag bit 18 (alignment check) can be changed
//
// The interrupt flag (bit 9) is the machine's interrupt enable.
#pragma once

#include <cstdint>

namespace pc {

struct CpuState {
  uint32_t flags = 0x00000002;        // bit 1 always reads 1
  uint32_t stackPointer = 0x0000FFFE;
};

// PUSH SP then POP: the word that the push stored.
uint16_t PushStackPointerAndPop();
uint16_t StackPointer();
uint16_t ReadFlags16();               // PUSHF, POP
void WriteFlags16(uint16_t value);    // PUSH, POPF
// 32-bit forms (80386 and later; on earlier classes they end the program
// as an invalid instruction would).
uint32_t ReadFlags32();               // PUSHFD, POP
void WriteFlags32(uint32_t value);    // PUSH, POPFD
uint32_t ReadStackPointer32();
void WriteStackPointer32(uint32_t value);

}  // namespace pc
