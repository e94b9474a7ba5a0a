// System control port B at 61h (the 8255 PPI's port B on a PC/AT).
//
//   bit 0  timer channel 2 gate (1: channel 2 counts)
//   bit 1  speaker data enable (1: channel 2's output reaches the speaker)
//   bit 4  (read) refresh request, toggles on every read
//   bit 5  (read) timer channel 2 output
//
// The speaker cone follows channel 2's output while bit 1 is set.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/bus.h"
#include "platform/clock.h"

namespace pc {

class Machine;

constexpr uint16_t kSystemControlPort = 0x61;

class SystemControl : public PortDevice {
 public:
  explicit SystemControl(Machine& machine);

  uint8_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint8_t value) override;

  uint8_t Value() const { return value; }
  bool SpeakerEnabled() const { return value & 0x02; }
  bool SpeakerGate() const { return value & 0x01; }

  // Told of every change of bits 0 and 1 (the audio sink listens).
  std::function<void(Ticks)> speakerChanged;

 private:
  Machine& machine;
  uint8_t value = 0;
  bool refresh = false;
};

}  // namespace pc
