// The module player's control surface for a host program: defaults at
// program start, Sound Blaster detection, start and stop. Between start and
// stop all playing happens in the timer interrupt (mixer.h), one output
// sample per interrupt; the host only watches song.songLength and
// player.orderPos and stores 0 into orderPos when it has passed the song
// length, which is how the song repeats.
#pragma once

#include <cstdint>
#include <string_view>

#include "modplayer/module.h"
#include "modplayer/output_devices.h"
#include "modplayer/player_state.h"

namespace modplayer {

enum StartResult : uint8_t {
  kStartPlaying = 0,
  kStartCannotOpen = kLoadCannotOpen,
  kStartNoMemory = kLoadNoMemory,
  kStartNoPort = 3,
};

// Timing, for a requested rate R: the timer divisor is 1193180 div R (the
// timer's input rate as the player counts it), about 50 sequencer ticks a
// second come from 23850 div divisor samples per tick, and a period p gives
// 768 x divisor div p 256ths of a sample byte per output sample, so that a
// channel plays 3579540 / p bytes a second at any rate.
constexpr uint32_t kPlayerTimerHz = 1193180;
constexpr uint16_t kSamplesPerTickDividend = 23850;
constexpr uint16_t kRateConstantFactor = 768;
// The slowest rate whose divisor fits the one byte that the timer is given.
constexpr uint16_t kMinRateHz = 4661;

constexpr uint8_t kTimerInterrupt = 8;
constexpr uint16_t kPicMaskPort = 0x21;
constexpr uint16_t kTimer0Port = 0x40;
// Channel 0, low then high byte, mode 3, binary.
constexpr uint8_t kTimer0SquareWave = 0x36;
// While playing only IRQ 0 (timer) and IRQ 1 (keyboard) are open.
constexpr uint8_t kPlayingPicMask = 0xFC;
constexpr uint8_t kAllMasked = 0xFF;
constexpr uint8_t kTimerAndKeyboardOpen = 0xFC;  // ANDed onto the saved mask at the stop
// The channel mask that the start gives every channel: all of its contribution heard.
constexpr uint8_t kChannelAudible = 0xFF;

void PlayerDefaults();
DeviceCode DetectSoundBlaster();
// Loads the module and plays it from the timer interrupt at `rate` Hz on
// `firstPort` (and `secondPort`, two-port mixing, when both are given).
uint8_t StartPlayer(std::string_view fileName, uint16_t firstPort, uint16_t secondPort, uint16_t rate);
// Gives the timer, the interrupt controller and the speaker back and
// releases the song; nothing when the player is stopped.
void StopPlayer();

// The timing fields of PlayerState for a rate.
void SetTiming(uint16_t rate);
// 36h to 43h, then `reload` and 0 to 40h: the reload is `reload` + 0 x 256,
// 0 standing for 65536.
void ProgramTimer0(uint8_t reload);

}  // namespace modplayer
