// A plain 8-bit DAC on the data register of a parallel port, the resistor
// ladder kind that plugs into a printer connector.
//
//   378h, 278h, 3BCh  data register (write: the new level; read: the last
//                     byte written, as a standard port's data latch)
//
// Each port holds its own level, 0..255 with silence at 80h, from one write
// to the next; two ports make the two halves of a two-port output. The
// status and control registers beside them are not modelled.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "platform/bus.h"
#include "platform/clock.h"

namespace pc {

class Machine;

class ParallelDac : public PortDevice {
 public:
  static constexpr std::array<uint16_t, 3> kDataPorts = {0x378, 0x278, 0x3BC};
  static constexpr uint8_t kSilence = 0x80;

  explicit ParallelDac(Machine& machine);
  ~ParallelDac() override;

  uint8_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint8_t value) override;
  void WriteBlock(Machine& machine, const PortBlock& block) override;
  bool OutputFollowed() const override { return static_cast<bool>(outputChanged); }
  // The write itself, inline for the machine's port path: a sample at every
  // timer interrupt when the player plays through a DAC.
  void WriteLevel(uint16_t port, uint8_t value, Ticks now) {
    int i = IndexOf(port);
    if (i < 0 || levels[i] == value) return;
    centredSum += value - levels[i];
    levels[i] = value;
    if (outputChanged) outputChanged(now);
  }

  // Level of the DAC at one of kDataPorts (silence for any other port).
  uint8_t LevelAt(uint16_t port) const;
  // Sum over all ports of (level - 80h): what the ladders add up to.
  int CentredSum() const { return centredSum; }

  // Told after every change of a level, with its virtual time.
  std::function<void(Ticks)> outputChanged;

 private:
  static int IndexOf(uint16_t port) {
    for (size_t i = 0; i < kDataPorts.size(); ++i)
      if (kDataPorts[i] == port) return static_cast<int>(i);
    return -1;
  }

  Machine& machine;
  // Before anything is written the DACs rest at silence, so that a program
  // that starts playing does not begin with a step from 0.
  std::array<uint8_t, kDataPorts.size()> levels{kSilence, kSilence, kSilence};
  int centredSum = 0;
};

}  // namespace pc
