// 8259A programmable interrupt controller (the master; no cascade).
//
//   20h write  bit 4 = 1: ICW1 (starts initialisation; ICW2.. go to 21h)
//              bits 4,3 = 00: OCW2; 20h = non-specific EOI, 60h+n = specific EOI
//              bits 4,3 = 01: OCW3; 0Ah selects IRR, 0Bh ISR for reads of 20h
//   20h read   IRR or ISR (as OCW3 selected; IRR after reset)
//   21h r/w    interrupt mask register (bit n = 1: line n masked)
//
// Lines are edge-triggered: a request is latched in IRR and waits there
// while the line is masked. A line is delivered only if no line of equal or
// higher priority (lower number) is in service, so a handler that never
// sends its EOI blocks its own line and every line below it.
#pragma once

#include <cstdint>

#include "platform/bus.h"

namespace pc {

class Machine;

constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint8_t kNonSpecificEoi = 0x20;

class Pic : public PortDevice {
 public:
  explicit Pic(Machine& machine);

  uint8_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint8_t value) override;

  void RaiseLine(int line) { irr |= static_cast<uint8_t>(1u << line); }
  // The line that would be delivered now, or -1.
  int DeliverableLine() const {
    uint8_t pending = irr & static_cast<uint8_t>(~imr);
    if (!pending) return -1;
    int line = __builtin_ctz(pending);
    if (isr && __builtin_ctz(isr) <= line) return -1;
    return line;
  }
  void Acknowledge(int line) {
    irr &= static_cast<uint8_t>(~(1u << line));
    isr |= static_cast<uint8_t>(1u << line);
  }
  // IRQ 0 raised and taken at once, as RaiseLine(0) then Acknowledge(0)
  // leave it, when nothing stands before it (the line unmasked, no line in
  // service); false, and nothing changed, otherwise.
  bool RaiseAndAcknowledgeLine0() {
    if ((imr & 1u) || isr) return false;
    irr &= static_cast<uint8_t>(~1u);
    isr = 1;
    return true;
  }
  // A request on an unmasked line waits (whether or not it can be taken).
  bool UnmaskedRequest() const { return irr & static_cast<uint8_t>(~imr); }
  // The non-specific EOI (20h to port 20h): the highest-priority line in
  // service ends. Delivering what is then due is the caller's.
  void EndHighestInService() {
    if (isr) isr &= static_cast<uint8_t>(isr - 1);
  }
  uint8_t Mask() const { return imr; }
  uint8_t InService() const { return isr; }
  uint8_t Requests() const { return irr; }

 private:
  Machine& machine;
  uint8_t imr = 0;
  uint8_t irr = 0;
  uint8_t isr = 0;
  bool readIsr = false;
  int initWordsLeft = 0;  // ICW2..ICW4 still expected on port 21h
  bool expectIcw4 = false;
};

}  // namespace pc
