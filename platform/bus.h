// The I/O bus: 64K byte ports, each owned by at most one device. An unowned
// port reads FFh and ignores writes, as an empty ISA slot does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

namespace pc {

class Machine;

// What a port that no device owns reads.
constexpr uint8_t kUnownedPortValue = 0xFF;

// Interrupt k of a block writes values[k] at first + k x stride, after
// `lead` (when `led`) leadAhead ticks before it.
struct PortBlock {
  uint16_t port = 0;
  const uint8_t* values = nullptr;
  size_t count = 0;
  Ticks first = 0;
  Ticks stride = 0;
  bool led = false;
  uint8_t lead = 0;
  Ticks leadAhead = 0;
};

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t ReadPort(uint16_t port) = 0;
  virtual void WritePort(uint16_t port, uint8_t value) = 0;
  // The writes of a block of timer interrupts to one port, in order, as
  // the machine delivers them (machine.h, TimerBlock); the machine's clock
  // is past the last of them. This one makes each a WritePort with the
  // clock set to its time; a device whose writes need no clock, or only
  // the last one's, does them in one go.
  virtual void WriteBlock(Machine& machine, const PortBlock& block);
  // Whether something follows this device's output in time (an audio
  // sink): then the writes of two ports' blocks must reach it in the
  // order of their times, interrupt by interrupt.
  virtual bool OutputFollowed() const { return true; }
  // A device that sits in front of another's port only to watch what is
  // written there names that device here: reads go to it directly, without
  // a call through the watcher (the DSP's status polls, a dozen a sample).
  PortDevice* readsGoTo = nullptr;
};

class IoBus {
 public:
  IoBus() : owners{} {}  // every port unowned

  void Attach(uint16_t first, uint16_t last, PortDevice* device) {
    for (uint32_t p = first; p <= last; ++p) owners[p] = device;
  }
  void Detach(uint16_t first, uint16_t last) { Attach(first, last, nullptr); }

  uint8_t Read(uint16_t port) {
    PortDevice* d = ReaderOf(port);
    return d ? d->ReadPort(port) : kUnownedPortValue;
  }
  void Write(uint16_t port, uint8_t value) {
    if (PortDevice* d = owners[port]) d->WritePort(port, value);
  }
  PortDevice* OwnerOf(uint16_t port) const { return owners[port]; }
  // The device that answers reads of `port`: its owner, or the one a
  // watching owner names (readsGoTo); null when the port is unowned.
  PortDevice* ReaderOf(uint16_t port) const {
    PortDevice* d = owners[port];
    return d && d->readsGoTo ? d->readsGoTo : d;
  }

 private:
  std::array<PortDevice*, 0x10000> owners;
};

}  // namespace pc
