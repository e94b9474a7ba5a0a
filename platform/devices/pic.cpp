#include "platform/devices/pic.h"

#include "platform/machine.h"

namespace pc {

Pic::Pic(Machine& m) : machine(m) { machine.bus.Attach(0x20, 0x21, this); }

uint8_t Pic::ReadPort(uint16_t port) {
  if (port == 0x21) return imr;
  return readIsr ? isr : irr;
}

void Pic::WritePort(uint16_t port, uint8_t value) {
  // The non-specific EOI ends every timer interrupt: tested first.
  if (port == 0x20 && value == 0x20) {
    EndHighestInService();
    machine.DeliverPendingInterrupts();
    return;
  }
  if (port == 0x21) {
    if (initWordsLeft > 0) {
      // ICW2 (vector base), ICW3 (cascade) and ICW4 are accepted and have no
      // effect: the vector base stays 08h as the BIOS programmed it.
      --initWordsLeft;
      return;
    }
    imr = value;
    machine.DeliverPendingInterrupts();
    return;
  }
  if (value & 0x10) {  // ICW1
    expectIcw4 = value & 0x01;
    initWordsLeft = expectIcw4 ? 3 : 2;
    imr = 0;
    isr = 0;
    irr = 0;
    readIsr = false;
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3
    if (value & 0x02) readIsr = value & 0x01;
    return;
  }
  // OCW2
  switch (value & 0xE0) {
    case 0x20:  // non-specific EOI: the highest-priority line in service
      EndHighestInService();
      break;
    case 0x60:  // specific EOI
      isr &= static_cast<uint8_t>(~(1u << (value & 7)));
      break;
    default:
      break;
  }
  machine.DeliverPendingInterrupts();
}

}  // namespace pc
