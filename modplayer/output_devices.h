// The output devices: what a device code names, the speaker's count table,
// finding a Sound Blaster, the DSP's timed write, and the speaker gate.
//
// A device code is at once the kind of device and the port that takes the
// samples:
//   0                           no device
//   42h                         PC speaker through timer channel 2
//   code AND 0F0Fh = 020Ch      Sound Blaster DSP write port (base 2x0h + 0Ch)
//   anything else               plain 8-bit DAC data register (378h, 278h, 3BCh)
//
// DSP registers, from its base: +06h reset, +0Ah read data, +0Ch write
// command or data (read: write status, bit 7 = 1 busy), +0Eh read status
// (bit 7 = 1 a byte waits at +0Ah).
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine.h"

namespace modplayer {

using DeviceCode = uint16_t;

enum class DeviceKind : uint8_t { None, Speaker, SoundBlaster, Dac };

constexpr DeviceCode kNoDevice = 0;
constexpr DeviceCode kSpeakerPort = 0x42;  // timer channel 2 count
constexpr uint16_t kDspPortMask = 0x0F0F;
constexpr uint16_t kDspPortPattern = 0x020C;

constexpr bool IsSoundBlasterPort(DeviceCode code) { return (code & kDspPortMask) == kDspPortPattern; }

constexpr DeviceKind ClassifyDevice(DeviceCode code) {
  if (code == kNoDevice) return DeviceKind::None;
  if (code == kSpeakerPort) return DeviceKind::Speaker;
  if (IsSoundBlasterPort(code)) return DeviceKind::SoundBlaster;
  return DeviceKind::Dac;
}

// DSP registers and commands.
constexpr uint16_t kDspReset = 0x06;
constexpr uint16_t kDspReadData = 0x0A;
constexpr uint16_t kDspWrite = 0x0C;
constexpr uint16_t kDspReadStatus = 0x0E;
constexpr uint8_t kDspBusyBit = 0x80;
constexpr uint8_t kDspResetAnswer = 0xAA;
constexpr uint8_t kDspSpeakerOn = 0xD1;
constexpr uint8_t kDspTimeConstant = 0x40;
constexpr uint8_t kDspDirectOutput = 0x10;
// 256 - 1,000,000 / 20,000 Hz. Direct output does not use it; it is sent
// at the start whatever the player's rate.
constexpr uint8_t kDspTimeConstant20kHz = 0xCE;

// The bases that detection tries, in order.
constexpr std::array<uint16_t, 6> kDspBases = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};
constexpr int kResetDelayReads = 4;
constexpr int kResetAttempts = 6;
constexpr int kResetAnswerPolls = 512;
constexpr int kSecondResetDelayLoops = 10;  // counts without port access: no virtual time
constexpr int kReadyPollRounds = 10;
constexpr int kReadyPollsPerRound = 255;
constexpr uint16_t kDspWritePolls = 60000;

// Timer and speaker gate.
constexpr uint16_t kTimerControlPort = 0x43;
constexpr uint16_t kSpeakerGatePort = 0x61;
constexpr uint8_t kSpeakerGateBits = 0x03;  // bit 0 gates channel 2, bit 1 feeds the speaker
// Channel 2, low byte only, mode 0 (interrupt on terminal count), binary.
constexpr uint8_t kChannel2OneShotLowByte = 0x90;

// Timer channel 2 counts for each output sample (silence at 128): flat at
// both ends, steep in the middle, never decreasing. Each count written in
// mode 0 makes one low pulse of that many timer clocks; the largest, 63,
// stays below the shortest sample period the player is run at.
extern const std::array<uint8_t, 256> kSpeakerTable;

// The DSP write port (base + 0Ch) of the first card found, or 0.
DeviceCode DetectSoundBlaster();
// Writes one byte to the DSP at outputPort once it is ready; drops it
// after 60000 busy reads.
void DspWrite(uint8_t value);
// The time constant at the player's start: 40h, CEh.
void PrepareDsp();
// Speaker gate on, timer channel 2 into mode 0 for one-byte counts.
void EnableSpeaker();
// Speaker gate off; channel 2 keeps its mode.
void DisableSpeaker();

// The per-sample DSP waits: a real DSP is busy for a few microseconds, so
// the bound is never reached with a card there. Without one (a DSP port
// given by hand where no card answers) the port reads FFh for ever, and an
// unbounded wait would hang the machine inside the interrupt; after this
// many reads the byte is dropped, as DspWrite drops it.
constexpr uint16_t kSampleWritePolls = kDspWritePolls;

// Reads the DSP write port until it is ready; false when it never was, and
// the byte is then not sent. The machine is passed in: the interrupt
// handlers take it once per run rather than once per port access.
inline bool WaitDspReady(pc::Machine& machine, DeviceCode port) {
  for (uint16_t i = 0; i < kSampleWritePolls; ++i)
    if (!(machine.In(port) & kDspBusyBit)) return true;
  return false;
}
inline bool WaitDspReady(DeviceCode port) { return WaitDspReady(pc::CurrentMachine(), port); }

// One output sample to port P, by the kind of device it names. On a DSP
// only the data byte goes out here; the 10h before it is the mixer's.
inline void SendSample(pc::Machine& machine, DeviceCode port, uint8_t sample) {
  if (port == kSpeakerPort) {
    machine.Out(kSpeakerPort, kSpeakerTable[sample]);
  } else if (IsSoundBlasterPort(port)) {
    if (WaitDspReady(machine, port)) machine.Out(port, sample);
  } else {
    machine.Out(port, sample);
  }
}
inline void SendSample(DeviceCode port, uint8_t sample) { SendSample(pc::CurrentMachine(), port, sample); }

}  // namespace modplayer
