// The sample mixer: the timer interrupt handlers that run once per output
// sample while a module plays. Each advances the four channels by one
// output sample, mixes their bytes into unsigned 8-bit samples (silence at
// 128), sends them to the output device and counts down to the next
// sequencer tick.
#pragma once

#include <cstdint>

#include "modplayer/player_state.h"

namespace modplayer {

constexpr uint8_t kSilence = 128;
constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;

// The two-port mix: each side hears its own pair at sideWeight and the
// other pair at crossWeight, in 128ths (sideWeight + crossWeight = 256).
// 256 and 0 (the player's own split, a separation of 100%) give each pair
// doubled on its side alone.
struct StereoMix {
  uint16_t sideWeight = 256;
  uint16_t crossWeight = 0;
};
extern StereoMix stereoMix;
constexpr uint8_t kFullSeparation = 100;
// Separation in percent: 100 each pair on its own side, 0 both sides alike.
void SetSeparation(uint8_t percent);

// Moves one channel on by its step and gives its signed contribution
// (sample byte x volume / 256, ANDed with the channel mask); 0 for a silent
// channel, which does not move.
int8_t AdvanceChannel(ChannelState& channel);

// floor(sample x masterVolume / 256), modulo 256.
inline uint8_t ScaleByMasterVolume(uint8_t sample) {
  return static_cast<uint8_t>((static_cast<uint32_t>(sample) * player.masterVolume) >> 8);
}

// One port: all four channels into outputPort.
void MonoSampleInterrupt();
// Its block form (TimerBlock, platform/machine.h): the interrupts before
// the next sequencer tick, mixed channel by channel with the same step as
// the handler's.
void MonoSampleBlock(pc::TimerBlock& block);
// Two ports: channels 1 and 4 into outputPort, 2 and 3 into secondOutputPort.
void TwoPortSampleInterrupt();
// And its block form, on two plain ports (a speaker or DACs).
void TwoPortSampleBlock(pc::TimerBlock& block);
// After the output: a sequencer tick every samplesPerTick interrupts.
void RunTickCountdown();

}  // namespace modplayer
