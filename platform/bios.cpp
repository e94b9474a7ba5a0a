/*
 * Puts the timer and keyboard handlers in vectors 8 and 9, then records the 80-column, 25-row
 * screen in the BIOS data area. The handlers take no arguments, so they reach the machine through
 * CurrentMachine.
 */
#include "platform/bios.h"

#include "platform/bios_data.h"

namespace pc {

Bios::Bios(Machine& m) : machine(m) {
  machine.vectors[8] = BiosTimerInterrupt;
  machine.vectors[9] = BiosKeyboardInterrupt;
  SetVideoMode(3);
}

void Bios::VideoService(Registers&) {}
void Bios::SystemService(Registers&) {}
void Bios::KeyboardService(Registers&) {}
bool Bios::KeyAvailable() const { return false; }
uint16_t Bios::WaitForKey() { return 0; }
bool Bios::PushKey(uint16_t) { return false; }

void Bios::SetVideoMode(uint8_t mode) {
  machine.WriteByte(kBdaVideoMode, mode);
  machine.WriteWord(kBdaColumns, 80);
  machine.WriteByte(kBdaRowsMinusOne, 24);
  machine.WriteWord(kBdaCrtBase, 0x3D4);
}

void BiosTimerInterrupt() {
  Machine& m = CurrentMachine();
  // End of interrupt: until the controller gets this, it holds back further timer and keyboard
  // interrupts.
  m.Out(0x20, 0x20);
}

void BiosKeyboardInterrupt() {
  Machine& m = CurrentMachine();
  m.In(0x60);
  m.Out(0x20, 0x20);
}

}  // namespace pc
