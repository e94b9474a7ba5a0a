/*
 * Keeps the picture-on and blink flags and the 768-byte colour table of the machine's video
 * adapter; a mode set turns the picture on and leaves blink and the table alone.
 */
#include "platform/vga.h"

#include "platform/machine.h"

namespace pc {

Vga::Vga(Machine& m) : machine(m) {}
uint8_t Vga::ReadPort(uint16_t) { return 0xFF; }
void Vga::WritePort(uint16_t, uint8_t) {}
bool Vga::DisplayEnabled() const { return displayEnabled; }
bool Vga::BlinkEnabled() const { return blink; }
void Vga::SetBlinkEnabled(bool on) { blink = on; }
const uint8_t* Vga::Dac() const { return dac; }
void Vga::LoadDefaultDac(uint8_t) {}
bool Vga::InRetrace(Ticks) const { return false; }
Ticks Vga::NextRetraceChange(Ticks) const { return kNever; }
void Vga::ResetForModeSet() { displayEnabled = true; }

}  // namespace pc
