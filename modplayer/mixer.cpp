// Runs inside the timer interrupt with interrupts disabled, to completion:
// the end of interrupt goes out last, after any sequencer work, so runs
// never nest. Everything it touches is reached through the player's global
// records, so it needs nothing of the program it interrupted.
#include "modplayer/mixer.h"

#include <algorithm>

#include "modplayer/output_devices.h"
#include "modplayer/sequencer.h"
#include "modplayer/tracker_rules.h"

namespace modplayer {

[[gnu::always_inline]] inline int8_t AdvanceChannelInline(ChannelState& channel) {
  if (!channel.sampleData) return 0;
  unsigned accumulated = channel.fractionAccumulator + channel.stepFraction;
  channel.fractionAccumulator = static_cast<uint8_t>(accumulated);
  // Offsets are 16-bit; the sum is taken wider so that a position that
  // would wrap past 65535 counts as the end instead of going back to the
  // sample's start. (The loader keeps sample ends low enough that this
  // cannot happen with any step, so the 16-bit results are the same.)
  uint32_t next = static_cast<uint32_t>(channel.position) + channel.stepWhole + (accumulated >> 8);
  if (next >= channel.sampleEnd) {
    if (channel.loopStart == 0) {
      channel.sampleData = nullptr;  // position and end stay as they were
      return 0;
    }
    channel.sampleEnd = channel.loopEnd;
    next = channel.loopStart;  // any overshoot past the end is dropped
  }
  channel.position = static_cast<uint16_t>(next);
  // Signed 8 by 8 bits; the high byte of the 16-bit product is the
  // product / 256 rounded toward minus infinity.
  int16_t product = static_cast<int16_t>(channel.sampleData[next] * static_cast<int8_t>(channel.volume));
  auto contribution = static_cast<uint8_t>(static_cast<uint16_t>(product) >> 8);
  return static_cast<int8_t>(contribution & channel.channelMask);
}

int8_t AdvanceChannel(ChannelState& channel) { return AdvanceChannelInline(channel); }

StereoMix stereoMix;

void SetSeparation(uint8_t percent) {
  percent = std::min(percent, kFullSeparation);
  stereoMix.sideWeight = static_cast<uint16_t>(128 + 128 * percent / kFullSeparation);
  stereoMix.crossWeight = static_cast<uint16_t>(256 - stereoMix.sideWeight);
}

void RunTickCountdown() {
  if (--player.tickCountdown != 0) return;
  // Under tracker rules the tick's own length reloads the countdown.
  if (sequencerRules == SequencerRules::Tracker) {
    TrackerSequencerTick();
    return;
  }
  player.tickCountdown = player.samplesPerTick;
  SequencerTick();
}

void MonoSampleInterrupt() {
  pc::Machine& machine = pc::CurrentMachine();
  const DeviceCode port = player.outputPort;
  // The DSP gets its direct-output command now and the data byte after the
  // mixing.
  if (IsSoundBlasterPort(port) && WaitDspReady(machine, port)) machine.Out(port, kDspDirectOutput);
  int8_t c1 = AdvanceChannelInline(channels[0]);
  int8_t c2 = AdvanceChannelInline(channels[1]);
  int8_t c3 = AdvanceChannelInline(channels[2]);
  int8_t c4 = AdvanceChannelInline(channels[3]);
  // The 8-bit sum wraps as it goes, which the wider sum taken modulo 256
  // gives alike.
  auto sum = static_cast<uint8_t>(c1 + c2 + c3 + c4 + kSilence);
  SendSample(machine, port, ScaleByMasterVolume(sum));
  RunTickCountdown();
  machine.Out(kPicCommandPort, kEndOfInterrupt);
}

void MonoSampleBlock(pc::TimerBlock& block) {
  const DeviceCode port = player.outputPort;
  // A DSP port where the machine has none polls for ever: the handler's.
  const bool dsp = IsSoundBlasterPort(port);
  if (dsp && port != block.dspPort) return;
  // The interrupt that brings the countdown to 0 is a tick: the handler's.
  const auto beforeTick = static_cast<uint16_t>(player.tickCountdown - 1u);
  const uint32_t n = std::min<uint32_t>(dsp ? block.mostDsp : block.most, beforeTick);
  if (n == 0) return;
  uint8_t* out = block.values;
  std::fill_n(out, n, kSilence);
  // Channel by channel, each in a copy of its own that the compiler keeps
  // in registers: the byte stores below could alias the shared record.
  for (ChannelState& shared : channels) {
    if (!shared.sampleData) continue;
    ChannelState channel = shared;
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(out[i] + AdvanceChannelInline(channel));
    shared = channel;
  }
  if (port == kSpeakerPort) {
    for (uint32_t i = 0; i < n; ++i) out[i] = kSpeakerTable[ScaleByMasterVolume(out[i])];
  } else {
    for (uint32_t i = 0; i < n; ++i) out[i] = ScaleByMasterVolume(out[i]);
  }
  player.tickCountdown = static_cast<uint16_t>(player.tickCountdown - n);
  block.count = n;
  block.port = port;
  block.form = dsp ? pc::TimerBlock::Form::DspDirect : pc::TimerBlock::Form::Write;
}

// Two channels per side: each sum doubled in 8 bits, -128..124. With a
// separation below 100% a part of the other side's pair goes in too; the
// weights add up to 256, so the sum stays in -128..124. `a` is channels 1
// and 4, `b` channels 2 and 3.
[[gnu::always_inline]] inline void MixSides(int a, int b, uint8_t& left, uint8_t& right) {
  if (stereoMix.crossWeight == 0) {
    left = static_cast<uint8_t>(static_cast<uint8_t>(a) << 1);
    right = static_cast<uint8_t>(static_cast<uint8_t>(b) << 1);
  } else {
    left = static_cast<uint8_t>((a * stereoMix.sideWeight + b * stereoMix.crossWeight) >> 7);
    right = static_cast<uint8_t>((b * stereoMix.sideWeight + a * stereoMix.crossWeight) >> 7);
  }
}

// The second port knows only the speaker and plain writes: a Sound
// Blaster is served on the first port alone.
[[gnu::always_inline]] inline uint8_t SecondPortByte(DeviceCode second, uint8_t sample) {
  return second == kSpeakerPort ? kSpeakerTable[sample] : sample;
}

void TwoPortSampleInterrupt() {
  pc::Machine& machine = pc::CurrentMachine();
  int8_t c1 = AdvanceChannelInline(channels[0]);
  int8_t c2 = AdvanceChannelInline(channels[1]);
  int8_t c3 = AdvanceChannelInline(channels[2]);
  int8_t c4 = AdvanceChannelInline(channels[3]);
  uint8_t left, right;
  MixSides(c1 + c4, c2 + c3, left, right);
  const DeviceCode first = player.outputPort;
  SendSample(machine, first, ScaleByMasterVolume(static_cast<uint8_t>(left + kSilence)));
  // On a DSP the 10h that introduces the next interrupt's byte goes out
  // now; the start sent the one before the first byte.
  if (IsSoundBlasterPort(first) && WaitDspReady(machine, first)) machine.Out(first, kDspDirectOutput);
  uint8_t rightSample = ScaleByMasterVolume(static_cast<uint8_t>(right + kSilence));
  const DeviceCode second = player.secondOutputPort;
  machine.Out(second, SecondPortByte(second, rightSample));
  RunTickCountdown();
  machine.Out(kPicCommandPort, kEndOfInterrupt);
}

void TwoPortSampleBlock(pc::TimerBlock& block) {
  const DeviceCode first = player.outputPort, second = player.secondOutputPort;
  // A DSP on the first port takes its polls and two writes there.
  if (IsSoundBlasterPort(first)) return;
  const auto beforeTick = static_cast<uint16_t>(player.tickCountdown - 1u);
  const uint32_t n = std::min<uint32_t>(block.mostTwo, beforeTick);
  if (n == 0) return;
  // Each side's pair channel by channel, as the mono block does.
  int16_t a[pc::TimerBlock::kMostInterrupts], b[pc::TimerBlock::kMostInterrupts];
  std::fill_n(a, n, 0);
  std::fill_n(b, n, 0);
  for (int c = 0; c < kChannelCount; ++c) {
    ChannelState& shared = channels[c];
    if (!shared.sampleData) continue;
    int16_t* side = c == 0 || c == 3 ? a : b;
    ChannelState channel = shared;
    for (uint32_t i = 0; i < n; ++i) side[i] = static_cast<int16_t>(side[i] + AdvanceChannelInline(channel));
    shared = channel;
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t left, right;
    MixSides(a[i], b[i], left, right);
    uint8_t leftSample = ScaleByMasterVolume(static_cast<uint8_t>(left + kSilence));
    block.values[i] = first == kSpeakerPort ? kSpeakerTable[leftSample] : leftSample;
    block.secondValues[i] = SecondPortByte(second, ScaleByMasterVolume(static_cast<uint8_t>(right + kSilence)));
  }
  player.tickCountdown = static_cast<uint16_t>(player.tickCountdown - n);
  block.count = n;
  block.port = first;
  block.secondPort = second;
  block.form = pc::TimerBlock::Form::TwoWrites;
}

}  // namespace modplayer
