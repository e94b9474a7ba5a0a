// What a program does to the PC directly: ports, interrupts, memory and the
// BIOS software interrupts. All act on the current machine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/machine.h"

namespace pc {

uint8_t ReadPort(uint16_t port);
void WritePort(uint16_t port, uint8_t value);

void DisableInterrupts();  // CLI
void EnableInterrupts();   // STI

// Software interrupts of the BIOS: 10h (video), 15h (system services),
// 16h (keyboard). Registers in, registers out, as the INT instruction.
void CallInterrupt(uint8_t number, Registers& registers);

// Interrupt vectors (DOS functions 35h and 25h).
InterruptHandler GetInterruptVector(uint8_t number);
void SetInterruptVector(uint8_t number, InterruptHandler handler);
// The block form of a timer handler (TimerBlock, machine.h): the machine
// may take it in place of `handler` while that is INT 8's vector. One at a
// time; setting another forgets the one before.
void SetTimerBlockForm(InterruptHandler handler, TimerBlockHandler block);
// The block form set for `handler`, or null.
TimerBlockHandler GetTimerBlockForm(InterruptHandler handler);

// Real-mode memory: segment:offset, 1 MB, wrapping at the top.
uint8_t* MemoryAt(uint16_t segment, uint16_t offset);
void CopyToMemory(uint16_t segment, uint16_t offset, const void* source, size_t count);
void CopyFromMemory(void* target, uint16_t segment, uint16_t offset, size_t count);

}  // namespace pc
