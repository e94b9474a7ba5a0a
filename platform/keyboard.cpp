/*
 * Host scan codes collect in `pending`, while port reads return `latched` without touching that
 * queue and port writes are ignored.
 */
#include "platform/keyboard.h"

#include "platform/machine.h"

namespace pc {

Keyboard::Keyboard(Machine& m) : machine(m) {}
uint8_t Keyboard::ReadPort(uint16_t) { return latched; }
void Keyboard::WritePort(uint16_t, uint8_t) {}
void Keyboard::SendScanCode(uint8_t code) { pending.push_back(code); }
bool Keyboard::HasPendingCodes() const { return !pending.empty(); }
uint8_t Keyboard::LatchedCode() const { return latched; }

}  // namespace pc
