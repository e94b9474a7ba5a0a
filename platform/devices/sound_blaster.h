// Sound Blaster digital sound processor (DSP), 8-bit direct output only.
//
//   base+06h  reset (write): 1 then 0 resets the DSP; after kResetTicks it
//             has AAh waiting in its read buffer
//   base+0Ah  read data: the next byte of the read buffer
//   base+0Ch  write command or data; reading it gives the write status,
//             bit 7 = 1 busy, 0 ready for the next byte
//   base+0Eh  read status: bit 7 = 1 while a byte waits at base+0Ah
//
// Commands modelled: 10h nn (direct 8-bit output: nn is the new level),
// 40h nn (time constant, kept; direct output does not use it), D1h / D3h
// (speaker on / off), D8h (speaker status: FFh on, 00h off), E1h (version,
// two bytes). Anything else is taken and ignored.
//
// The output is a level, 0..255 with silence at 80h, held from one 10h
// byte to the next; it reaches the speaker only while the DSP speaker is on.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "platform/bus.h"
#include "platform/clock.h"

namespace pc {

class Machine;

class SoundBlaster : public PortDevice {
 public:
  // About 100 us from the end of a reset to the AAh, as a real DSP.
  static constexpr Ticks kResetTicks = 120;
  // How long the write buffer stays busy after each byte written to +0Ch:
  // a few microseconds, long enough that a program's status polls run a
  // few rounds, short enough that the direct output keeps up at 20 kHz.
  static constexpr Ticks kWriteBusyTicks = 10;
  static constexpr uint8_t kResetAnswer = 0xAA;
  static constexpr uint8_t kSilence = 0x80;
  static constexpr uint8_t kVersionMajor = 2;
  static constexpr uint8_t kVersionMinor = 1;
  static constexpr uint16_t kWritePortOffset = 0x0C;
  static constexpr uint8_t kBusyStatus = 0xFF;
  static constexpr uint8_t kReadyStatus = 0x7F;  // bits 0-6 read 1
  static constexpr uint8_t kDirectOutputCommand = 0x10;

  SoundBlaster(Machine& machine, uint16_t base);
  ~SoundBlaster() override;

  uint8_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint8_t value) override;

  // How long a reset takes to answer here; a slower card is a larger
  // value (tests of a program's retry limits set it).
  Ticks resetDelayTicks = kResetTicks;

  uint16_t Base() const { return base; }
  uint16_t WriteStatusPort() const { return static_cast<uint16_t>(base + kWritePortOffset); }
  // The write status outside a reset, the one read a program polls before
  // every byte: busy for a moment after each. Inline for the machine's
  // port reads; during a reset ReadPort has the whole story.
  bool WriteStatusIsPlain() const { return !resetHigh && resetAnswerAt == kNever; }
  uint8_t PlainWriteStatus(Ticks now) const { return now < busyUntil ? kBusyStatus : kReadyStatus; }
  Ticks BusyUntil() const { return busyUntil; }
  // The machine's port access count at the last read of the write status:
  // a read right after it is a program's poll loop (machine.h).
  uint64_t lastWriteStatusRead = ~uint64_t{0};
  // The next byte written is a command (not a command's argument).
  bool AwaitsCommand() const { return expect == Expect::Command; }
  // A block of direct output (PortBlock led by 10h) in one go.
  void WriteBlock(Machine& machine, const PortBlock& block) override;
  bool OutputFollowed() const override { return static_cast<bool>(outputChanged); }
  uint8_t Level() const { return level; }
  bool SpeakerOn() const { return speakerOn; }
  uint8_t TimeConstant() const { return timeConstant; }

  // Told after every change of the output (level or speaker), with the
  // virtual time it happened at. The audio sink listens here.
  std::function<void(Ticks)> outputChanged;

 private:
  enum class Expect : uint8_t { Command, TimeConstant, DirectLevel };

  void Reset();
  void TakeByte(uint8_t value);
  void DeliverResetAnswer();

  Machine& machine;
  uint16_t base;
  bool resetHigh = false;
  Ticks resetAnswerAt = kNever;  // when the AAh of a finished reset appears
  Ticks busyUntil = 0;
  Expect expect = Expect::Command;
  std::deque<uint8_t> readBuffer;
  uint8_t lastRead = 0xFF;
  uint8_t level = kSilence;
  bool speakerOn = false;
  uint8_t timeConstant = 0;
};

}  // namespace pc
