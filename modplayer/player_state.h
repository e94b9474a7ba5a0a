// The module player's run-time records: one PlayerState for the whole
// player and one ChannelState per channel. The timer interrupt (mixer and
// sequencer) and the host share them; every shared field is a single 8- or
// 16-bit value, so no access of the host can be split by the interrupt.
#pragma once

#include <cstdint>

#include "modplayer/module.h"
#include "platform/machine.h"

namespace modplayer {

constexpr int kChannelCount = 4;

// Defaults that the player starts with before any StartPlayer.
constexpr uint16_t kDefaultTimerDivisor = 75;
constexpr uint32_t kDefaultRateConstant = 57600;
constexpr uint8_t kDefaultSpeed = 6;
constexpr uint16_t kFullMasterVolume = 256;

// 64 rows of empty cells: what plays where the order list names no loaded
// pattern, and where the song position points before any pattern is set.
extern const uint8_t kEmptyPattern[kPatternSize];

// The next cell that the sequencer decodes: a pattern block and a byte
// offset into it. It always names a whole 1024-byte block.
struct CellPointer {
  const uint8_t* pattern = kEmptyPattern;
  uint16_t offset = 0;
};

struct PlayerState {
  uint16_t timerDivisor = kDefaultTimerDivisor;  // timer 0 reload; 1193180 / timerDivisor interrupts a second
  uint32_t rateConstant = kDefaultRateConstant;  // divided by a period gives the 8.8 step
  uint16_t samplesPerTick = 0;                   // interrupts per sequencer tick
  uint16_t tickCountdown = 0;                    // interrupts left until the next tick
  uint8_t speed = kDefaultSpeed;                 // ticks per row
  uint8_t speedCountdown = kDefaultSpeed;        // ticks left until the next row
  uint16_t orderPos = 0;                         // 1-based order position; the host stores 0 to loop the song
  int16_t rowPos = 0;                            // 1 + byte offset of the next cell; 1023 or more ends the pattern
  CellPointer patternPointer;
  uint16_t outputPort = 0;                       // a device code
  uint16_t secondOutputPort = 0;                 // 0 = none
  uint8_t stereo = 0;                            // 1: two-port mixing
  uint16_t masterVolume = kFullMasterVolume;     // output scale in 256ths
  uint8_t playing = 0;
  pc::InterruptHandler oldTimerVector = nullptr; // INT 8 as found at program start
  uint8_t savedPicMask = 0;
};

// Offsets are byte offsets from the base of the block that sampleData
// names. The mixer relies on sampleStart < sampleEnd, on
// loopStart < loopEnd <= the sample's end for a looping sample, on
// loopStart != 0 for a looping sample, and on volume <= 64.
struct ChannelState {
  uint8_t instrument = 0;           // 0 = none struck yet, else 1..31
  uint8_t volume = 0;               // 0..64
  uint8_t stepWhole = 0;            // whole sample bytes per output sample
  uint8_t stepFraction = 0;         // 256ths of a byte per output sample
  uint8_t fractionAccumulator = 0;  // its carry moves position one byte further
  uint16_t position = 0;            // offset of the byte now playing
  uint8_t channelMask = 0;          // ANDed onto the contribution; FFh audible
  uint16_t loopEnd = 0;             // becomes sampleEnd once the loop is entered
  uint16_t loopStart = 0;           // 0 = the sample does not loop
  uint16_t sampleEnd = 0;           // one past the last byte that may play now
  const int8_t* sampleData = nullptr;  // null = the channel is silent
  uint16_t sampleStart = 0;
  uint8_t effect = 0;               // effect number of the last decoded cell
  uint8_t effectParam = 0;
  uint16_t period = 0;              // note period, 0 = none yet
  uint8_t baseVolume = 0;           // what an instrument number without a note restores
};

extern PlayerState player;
extern ChannelState channels[kChannelCount];  // channel 1 first

}  // namespace modplayer
