// Keyboard controller data port 60h (and status 64h).
//
// The keyboard sends scan codes of set 1: a make code when a key goes down,
// the same code with bit 7 set when it comes up. The controller holds one
// byte at port 60h and raises IRQ 1 for each; the next queued byte follows
// kScanCodeSpacing later. While IRQ 1 is masked nothing takes the byte into
// the BIOS buffer, and a program that polls 60h sees the latest byte.
//
//   60h read   the latest byte (reading it clears "output buffer full")
//   64h read   status: bit 0 output buffer full, bit 2 system flag (set
//              after the self test), bit 4 keyboard not inhibited
//   60h/64h write  controller and keyboard commands: accepted, no effect
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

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

  // From the host: one scan code byte as the keyboard sends it. It reaches
  // port 60h at once, or kScanCodeSpacing after the byte before it.
  void SendScanCode(uint8_t code);
  bool HasPendingCodes() const;
  uint8_t LatchedCode() const;
  // Reads of port 60h so far, the program's polls and the BIOS's alike.
  uint64_t DataReads() const { return dataReads; }
  // A scripted key is still down: its release is yet to come.
  bool KeyHeld() const { return releaseEvent != 0; }

  // Scripted typing: the break codes of the key still held down are sent
  // at `at`, or at once when the next key is typed before then, as a
  // typist lets go of one key before pressing the next.
  void ReleaseLater(std::vector<uint8_t> breakCodes, Ticks at);
  void ReleaseHeldKey();

 private:
  void DeliverNext();

  Machine& machine;
  std::deque<uint8_t> pending;
  // The program was started by a command line ended with Enter: the last
  // byte the keyboard sent is that key's release (9Ch), as on a real PC. A
  // program that polls port 60h for a key press must not see one at start.
  static constexpr uint8_t kPowerOnLatch = 0x9C;
  uint8_t latched = kPowerOnLatch;
  bool outputFull = false;
  bool deliveryScheduled = false;
  Ticks nextDeliveryAt = 0;  // the earliest time the next byte may arrive
  std::vector<uint8_t> heldBreakCodes;
  uint64_t releaseEvent = 0;   // 0: no key held
  uint64_t dataReads = 0;
};

}  // namespace pc
