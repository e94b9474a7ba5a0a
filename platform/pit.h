// 8253/8254 programmable interval timer, input clock 1,193,182 Hz.
//
//   40h  channel 0 count (IRQ 0, the system timer)
//   41h  channel 1 (memory refresh; accepted and ignored)
//   42h  channel 2 count (speaker tone / pulse output)
//   43h  control word: bits 7-6 channel, 5-4 access (00 latch, 01 low byte,
//        10 high byte, 11 low then high), 3-1 mode, 0 BCD (not supported)
//
// Modes modelled: 0 (interrupt on terminal count: OUT low from the count
// write until the count has run out), 2 (rate generator) and 3 (square
// wave). A count is loaded one input clock after it is written; a count of
// 0 means 65536. Channel 0 raises IRQ 0 at every terminal count. Channel 2
// is gated by port 61h bit 0; its output is read back at 61h bit 5 and
// drives the speaker.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/bus.h"
#include "platform/clock.h"

namespace pc {

class Machine;

enum class PitMode : uint8_t { InterruptOnTerminalCount = 0, OneShot = 1, RateGenerator = 2, SquareWave = 3, SoftwareStrobe = 4, HardwareStrobe = 5 };

class Pit : public PortDevice {
 public:
  explicit Pit(Machine& machine);

  uint8_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint8_t value) override;

  // Called by the machine when channel 0 reaches its terminal count.
  void OnChannel0TerminalCount(Ticks at);

  PitMode ModeOf(int channel) const { return channels[channel].mode; }
  uint32_t ReloadOf(int channel) const { return channels[channel].reload; }
  // Level of channel 2's output at time t (t not before the last change).
  bool Channel2OutputAt(Ticks t) const;
  // Time of channel 2's next output edge after t, or kNever.
  Ticks Channel2NextEdgeAfter(Ticks t) const;
  void SetChannel2Gate(bool high, Ticks at);
  bool Channel2Gate() const { return gate2; }

  // The audio sink listens here for every change of channel 2's programming
  // (control word, count write, gate change); it computes the edges in
  // between from Channel2OutputAt / Channel2NextEdgeAfter.
  std::function<void(Ticks)> channel2Changed;

 private:
  struct Channel {
    PitMode mode = PitMode::SquareWave;
    uint8_t access = 3;       // 1 low, 2 high, 3 low then high
    uint32_t reload = 65536;  // 1..65536
    uint32_t pendingReload = 0;  // mode 2/3: a new count takes effect at the next terminal count
    bool counting = false;
    Ticks start = 0;          // first input clock counted with this reload
    bool writeHigh = false;
    uint8_t lowByte = 0;
    bool latched = false;
    uint16_t latch = 0;
    bool readHigh = false;
  };

  void WriteCount(int channel, uint8_t value);
  void LoadCount(int channel, uint32_t count);
  uint16_t CurrentCount(int channel) const;
  void ScheduleChannel0();

  Machine& machine;
  Channel channels[3];
  bool gate2 = false;
  Ticks gate2LowSince = 0;  // mode 0 holds its count while the gate is low
  Ticks channel0Next = kNever;
};

}  // namespace pc
