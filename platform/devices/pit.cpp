#include "platform/devices/pit.h"

#include "platform/machine.h"

namespace pc {

Pit::Pit(Machine& m) : machine(m) {
  machine.bus.Attach(0x40, 0x43, this);
  // The BIOS leaves channel 0 in mode 3 with the full count: 18.2 Hz.
  LoadCount(0, 65536);
}

inline void Pit::LoadCount(int c, uint32_t count) {
  Channel& ch = channels[c];
  ch.reload = count == 0 ? 65536 : count;
  ch.pendingReload = 0;
  ch.counting = true;
  ch.start = machine.now + 1;
  if (c == 0) ScheduleChannel0();
  if (c == 2 && channel2Changed) channel2Changed(machine.now);
}

void Pit::ScheduleChannel0() {
  const Channel& ch = channels[0];
  channel0Next = ch.counting ? ch.start + ch.reload : kNever;
  machine.SetTimerEventAt(channel0Next);
}

void Pit::OnChannel0TerminalCount(Ticks at) {
  Channel& ch = channels[0];
  machine.pic.RaiseLine(0);
  if (Channel0Periodic()) {
    BeginChannel0Period(at);
  } else {
    ch.counting = false;  // one terminal count in the other modes
    channel0Next = kNever;
  }
  machine.SetTimerEventAt(channel0Next);
}

inline void Pit::WriteCount(int c, uint8_t value) {
  Channel& ch = channels[c];
  uint32_t count;
  switch (ch.access) {
    case 1:
      count = value;
      break;
    case 2:
      count = static_cast<uint32_t>(value) << 8;
      break;
    default:
      if (!ch.writeHigh) {
        ch.lowByte = value;
        ch.writeHigh = true;
        if (ch.mode == PitMode::InterruptOnTerminalCount) {
          // The first byte of a new mode-0 count stops the channel.
          ch.counting = false;
          if (c == 0) ScheduleChannel0();
          if (c == 2 && channel2Changed) channel2Changed(machine.now);
        }
        return;
      }
      ch.writeHigh = false;
      count = ch.lowByte | (static_cast<uint32_t>(value) << 8);
      break;
  }
  if (count == 0) count = 65536;
  bool periodic = ch.mode == PitMode::RateGenerator || ch.mode == PitMode::SquareWave;
  if (periodic && ch.counting) {
    // A periodic channel finishes its current period with the old count.
    if (c == 0) {
      ch.pendingReload = count;
    } else {
      ch.pendingReload = 0;
      ch.reload = count;
      if (c == 2 && channel2Changed) channel2Changed(machine.now);
    }
    return;
  }
  LoadCount(c, count);
}

void Pit::WriteBlock(Machine& m, const PortBlock& block) {
  const Channel& ch = channels[2];
  if (block.port != kPitChannel2Port || block.led || ch.access != 1 || ch.mode != PitMode::InterruptOnTerminalCount)
    return PortDevice::WriteBlock(m, block);
  // Unheard, each count replaces the one before: only the last is left.
  size_t k = channel2Changed ? 0 : block.count - 1;
  for (; k < block.count; ++k) WriteChannel2OneShotCount(block.values[k], block.first + k * block.stride);
}

void Pit::WritePort(uint16_t port, uint8_t value) {
  // A constant channel for each count port: the speaker's count write, one
  // per sample, goes through code made for channel 2 alone.
  switch (port) {
    case 0x40:
      WriteCount(0, value);
      return;
    case 0x41:
      WriteCount(1, value);
      return;
    case 0x42:
      if (!WriteChannel2OneShotCount(value, machine.now)) WriteCount(2, value);
      return;
    default:
      break;
  }
  int c = value >> 6;
  if (c == 3) return;  // read-back command (8254 only): not modelled
  Channel& ch = channels[c];
  uint8_t access = (value >> 4) & 3;
  if (access == 0) {
    ch.latched = true;
    ch.latch = CurrentCount(c);
    ch.readHigh = false;
    return;
  }
  ch.access = access;
  uint8_t mode = (value >> 1) & 7;
  if (mode >= 6) mode -= 4;  // 6 and 7 are aliases of 2 and 3
  ch.mode = static_cast<PitMode>(mode);
  ch.writeHigh = false;
  ch.readHigh = false;
  ch.latched = false;
  ch.counting = false;  // a control word stops the channel until its count arrives
  ch.pendingReload = 0;
  if (c == 0) ScheduleChannel0();
  if (c == 2 && channel2Changed) channel2Changed(machine.now);
}

uint16_t Pit::CurrentCount(int c) const {
  const Channel& ch = channels[c];
  if (!ch.counting || machine.now < ch.start) return static_cast<uint16_t>(ch.reload);
  Ticks elapsed = machine.now - ch.start;
  if (ch.mode == PitMode::InterruptOnTerminalCount) {
    if (elapsed >= ch.reload) return static_cast<uint16_t>(0x10000 - (elapsed - ch.reload) % 0x10000);
    return static_cast<uint16_t>(ch.reload - elapsed);
  }
  return static_cast<uint16_t>(ch.reload - elapsed % ch.reload);
}

uint8_t Pit::ReadPort(uint16_t port) {
  if (port == 0x43) return 0xFF;
  int c = port - 0x40;
  Channel& ch = channels[c];
  uint16_t value = ch.latched ? ch.latch : CurrentCount(c);
  uint8_t result;
  if (ch.access == 1) {
    result = value & 0xFF;
    ch.latched = false;
  } else if (ch.access == 2) {
    result = value >> 8;
    ch.latched = false;
  } else if (!ch.readHigh) {
    result = value & 0xFF;
    ch.readHigh = true;
  } else {
    result = value >> 8;
    ch.readHigh = false;
    ch.latched = false;
  }
  return result;
}

bool Pit::Channel2OutputAt(Ticks t) const {
  const Channel& ch = channels[2];
  switch (ch.mode) {
    case PitMode::InterruptOnTerminalCount:
      // Low from the control word or count write until the count runs out;
      // a low gate holds the count where it is.
      if (!ch.counting) return false;
      if (!gate2) return gate2LowSince >= ch.start + ch.reload;
      return t >= ch.start + ch.reload;
    case PitMode::RateGenerator:
      if (!ch.counting || !gate2 || t < ch.start) return true;
      return (t - ch.start) % ch.reload != ch.reload - 1;
    case PitMode::SquareWave: {
      if (!ch.counting || !gate2 || t < ch.start) return true;
      uint32_t high = (ch.reload + 1) / 2;
      return (t - ch.start) % ch.reload < high;
    }
    default:
      return true;
  }
}

Ticks Pit::Channel2NextEdgeAfter(Ticks t) const {
  const Channel& ch = channels[2];
  switch (ch.mode) {
    case PitMode::InterruptOnTerminalCount: {
      if (!ch.counting || !gate2) return kNever;
      Ticks end = ch.start + ch.reload;
      return t < end ? end : kNever;
    }
    case PitMode::RateGenerator:
    case PitMode::SquareWave: {
      if (!ch.counting || !gate2) return kNever;
      if (t < ch.start) return ch.start + (ch.mode == PitMode::SquareWave ? (ch.reload + 1) / 2 : ch.reload - 1);
      Ticks phase = (t - ch.start) % ch.reload;
      Ticks base = t - phase;
      Ticks edges[2];
      if (ch.mode == PitMode::SquareWave) {
        edges[0] = (ch.reload + 1) / 2;
        edges[1] = ch.reload;
      } else {
        edges[0] = ch.reload - 1;
        edges[1] = ch.reload;
      }
      for (Ticks e : edges)
        if (phase < e) return base + e;
      return base + ch.reload + edges[0];
    }
    default:
      return kNever;
  }
}

void Pit::SetChannel2Gate(bool high, Ticks at) {
  if (high == gate2) return;
  gate2 = high;
  Channel& ch = channels[2];
  if (high && ch.counting && (ch.mode == PitMode::RateGenerator || ch.mode == PitMode::SquareWave))
    ch.start = at + 1;  // a rising gate restarts a periodic count
  if (ch.mode == PitMode::InterruptOnTerminalCount) {
    if (!high) {
      gate2LowSince = at;
    } else if (ch.counting) {
      // Mode 0 resumes where it stopped: the ticks with the gate low did not count.
      Ticks heldFrom = ch.start > gate2LowSince ? ch.start : gate2LowSince;
      if (at > heldFrom) ch.start += at - heldFrom;
    }
  }
  if (channel2Changed) channel2Changed(at);
}

}  // namespace pc
