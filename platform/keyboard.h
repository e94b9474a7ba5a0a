// Keyboard controller data port 60h (and status 64h).
//
// The keyboard sends scan codes of set 1: a make code when a key goes down,
// the same code with bit 7 set when it comes up. The controller holds one
// byte at port 60h and raises IRQ 1 for each; the next queued byte follows
// kScanCodeSpacing later. While IRQ 1 is masked nothing takes the byte into
// the BIOS buffer, and a program that polls 60h sees the latest byte.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/bus.h"
#include "platform/clock.h"

namespace pc {

class Machine;

constexpr Ticks kScanCodeSpacing = kPitInputHz / 1000;  // 1 ms between two bytes

class Keyboard : public PortDevice {
 public:
  explicit Keyboard(Machine& machine);

  uint8_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint8_t value) override;

  // From the host: one scan code byte as the keyboard sends it.
  void SendScanCode(uint8_t code);
  bool HasPendingCodes() const;
  uint8_t LatchedCode() const;

 private:
  Machine& machine;
  std::deque<uint8_t> pending;
  uint8_t latched = 0;
};

}  // namespace pc
