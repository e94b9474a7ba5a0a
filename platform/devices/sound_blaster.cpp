#include "platform/devices/sound_blaster.h"

#include "platform/machine.h"

namespace pc {

namespace {
constexpr uint16_t kResetPort = 0x06;
constexpr uint16_t kReadDataPort = 0x0A;
constexpr uint16_t kWritePort = SoundBlaster::kWritePortOffset;
constexpr uint16_t kReadStatusPort = 0x0E;

constexpr uint8_t kCommandDirectOutput = SoundBlaster::kDirectOutputCommand;
constexpr uint8_t kCommandTimeConstant = 0x40;
constexpr uint8_t kCommandSpeakerOn = 0xD1;
constexpr uint8_t kCommandSpeakerOff = 0xD3;
constexpr uint8_t kCommandSpeakerStatus = 0xD8;
constexpr uint8_t kCommandVersion = 0xE1;

constexpr uint8_t kOtherStatusBits = SoundBlaster::kReadyStatus;  // bits 0-6 of both status ports read 1
}  // namespace

SoundBlaster::SoundBlaster(Machine& m, uint16_t b) : machine(m), base(b) {
  for (uint16_t offset : {kResetPort, kReadDataPort, kWritePort, kReadStatusPort})
    machine.bus.Attach(base + offset, base + offset, this);
}

SoundBlaster::~SoundBlaster() {
  for (uint16_t offset : {kResetPort, kReadDataPort, kWritePort, kReadStatusPort})
    if (machine.bus.OwnerOf(base + offset) == this) machine.bus.Detach(base + offset, base + offset);
}

void SoundBlaster::Reset() {
  bool wasHeard = speakerOn && level != kSilence;
  readBuffer.clear();
  expect = Expect::Command;
  level = kSilence;
  speakerOn = false;  // a reset turns the DSP's speaker off
  if (wasHeard && outputChanged) outputChanged(machine.now);
}

void SoundBlaster::DeliverResetAnswer() {
  if (machine.now < resetAnswerAt) return;
  resetAnswerAt = kNever;
  readBuffer.push_back(kResetAnswer);
}

uint8_t SoundBlaster::ReadPort(uint16_t port) {
  DeliverResetAnswer();
  switch (port - base) {
    case kReadDataPort:
      if (!readBuffer.empty()) {
        lastRead = readBuffer.front();
        readBuffer.pop_front();
      }
      return lastRead;  // an empty buffer repeats the last byte, as the latch does
    case kWritePort: {
      // Busy while held in reset, until the reset has finished, and for a
      // moment after each byte.
      if (WriteStatusIsPlain()) return PlainWriteStatus(machine.now);
      return kBusyStatus;
    }
    case kReadStatusPort:
      return readBuffer.empty() ? kOtherStatusBits : 0xFF;
    default:
      return 0xFF;
  }
}

void SoundBlaster::WritePort(uint16_t port, uint8_t value) {
  switch (port - base) {
    case kResetPort:
      // Any 1-to-0 edge resets, however short the pulse: a program's delay
      // loop between the two writes may take no time at all here.
      if (value & 1) {
        resetHigh = true;
        resetAnswerAt = kNever;
      } else if (resetHigh) {
        resetHigh = false;
        Reset();
        resetAnswerAt = machine.now + resetDelayTicks;
      }
      break;
    case kWritePort:
      // A byte written while busy is still taken: the programs here always
      // poll first, and losing it would only hide their mistakes.
      if (resetHigh) break;
      TakeByte(value);
      busyUntil = machine.now + kWriteBusyTicks;
      break;
    default:
      break;
  }
}

void SoundBlaster::WriteBlock(Machine& m, const PortBlock& block) {
  if (block.port != WriteStatusPort() || !block.led || block.lead != kCommandDirectOutput || resetHigh ||
      !AwaitsCommand())
    return PortDevice::WriteBlock(m, block);
  // Each pair leaves the DSP awaiting a command with the new level; only
  // a heard level needs its time.
  const bool heard = speakerOn && outputChanged;
  for (size_t k = heard ? 0 : block.count - 1; k < block.count; ++k) {
    uint8_t value = block.values[k];
    if (value == level) continue;
    level = value;
    if (heard) outputChanged(block.first + k * block.stride);
  }
  busyUntil = block.first + (block.count - 1) * block.stride + kWriteBusyTicks;
}

void SoundBlaster::TakeByte(uint8_t value) {
  switch (expect) {
    case Expect::TimeConstant:
      timeConstant = value;
      expect = Expect::Command;
      return;
    case Expect::DirectLevel:
      expect = Expect::Command;
      if (value != level) {
        level = value;
        if (speakerOn && outputChanged) outputChanged(machine.now);
      }
      return;
    case Expect::Command:
      break;
  }
  switch (value) {
    case kCommandDirectOutput:
      expect = Expect::DirectLevel;
      break;
    case kCommandTimeConstant:
      expect = Expect::TimeConstant;
      break;
    case kCommandSpeakerOn:
    case kCommandSpeakerOff: {
      bool on = value == kCommandSpeakerOn;
      if (on != speakerOn) {
        speakerOn = on;
        if (outputChanged) outputChanged(machine.now);
      }
      break;
    }
    case kCommandSpeakerStatus:
      readBuffer.push_back(speakerOn ? 0xFF : 0x00);
      break;
    case kCommandVersion:
      readBuffer.push_back(kVersionMajor);
      readBuffer.push_back(kVersionMinor);
      break;
    default:
      break;  // commands of playback modes not modelled: taken and ignored
  }
}

}  // namespace pc
