// The row sequencer: once per tick, from inside the mixer interrupt, it
// plays a row every `speed` ticks and applies the per-tick effects on the
// ticks between.
#pragma once

#include <cstdint>

#include "modplayer/player_state.h"

namespace modplayer {

// Effect numbers (low nibble of a cell's byte 2).
constexpr uint8_t kEffectSlideDown = 0x1;    // period down, pitch up
constexpr uint8_t kEffectSlideUp = 0x2;      // period up, pitch down
constexpr uint8_t kEffectVolumeSlide = 0xA;
constexpr uint8_t kEffectPositionJump = 0xB;
constexpr uint8_t kEffectSetVolume = 0xC;
constexpr uint8_t kEffectPatternBreak = kPatternBreak;
constexpr uint8_t kEffectSetSpeed = 0xF;

// Period limits of the two slides.
constexpr int16_t kMinSlidePeriod = 113;
constexpr uint16_t kMaxSlidePeriod = 856;

// rowPos: 1 + the byte offset of the next cell; 1023 or more ends the
// pattern. A break sets 1023, a position jump 1024.
constexpr int16_t kRowPosStart = 1;
constexpr int16_t kPatternEnd = 1023;
constexpr int16_t kRowPosBreak = 1023;
constexpr int16_t kRowPosJump = 1024;

void SequencerTick();
void PlayRow();
void DecodeNote(ChannelState& channel);
void ApplyTickEffects(ChannelState& channel);
void LoadPattern();
void ComputeStep(ChannelState& channel);

}  // namespace modplayer
