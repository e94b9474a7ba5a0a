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

constexpr uint16_t kPitChannel2Port = 0x42;

enum class PitMode : uint8_t { InterruptOnTerminalCount = 0, OneShot = 1, RateGenerator = 2, SquareWave = 3, SoftwareStrobe = 4, HardwareStrobe = 5 };

class Pit : public PortDevice {
 public:
  explicit Pit(Machine& machine);

  uint8_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint8_t value) override;
  // The speaker's counts of a block of interrupts in one go.
  void WriteBlock(Machine& machine, const PortBlock& block) override;
  bool OutputFollowed() const override { return static_cast<bool>(channel2Changed); }

  // Called by the machine when channel 0 reaches its terminal count.
  void OnChannel0TerminalCount(Ticks at);

  // Channel 0 in mode 2 or 3: every terminal count starts the next period.
  bool Channel0Periodic() const {
    PitMode mode = channels[0].mode;
    return mode == PitMode::RateGenerator || mode == PitMode::SquareWave;
  }
  // A periodic channel 0's terminal count at `at`: a count written during
  // the period takes effect now, and the next period begins. Returns the
  // time of the next terminal count. Raising IRQ 0 is the caller's.
  Ticks BeginChannel0Period(Ticks at) {
    Channel& ch = channels[0];
    if (ch.pendingReload) {
      ch.reload = ch.pendingReload;
      ch.pendingReload = 0;
    }
    ch.start = at;
    channel0Next = at + ch.reload;
    return channel0Next;
  }

  // Channel 2's count write in mode 0 with one-byte counts, as the speaker
  // gets it at every sample: loaded one input clock after `now`. False,
  // and nothing done, when the channel is programmed otherwise.
  bool WriteChannel2OneShotCount(uint8_t value, Ticks now) {
    Channel& ch = channels[2];
    if (ch.access != 1 || ch.mode != PitMode::InterruptOnTerminalCount) return false;
    ch.reload = value == 0 ? 65536 : value;
    ch.pendingReload = 0;
    ch.counting = true;
    ch.start = now + 1;
    if (channel2Changed) channel2Changed(now);
    return true;
  }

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
