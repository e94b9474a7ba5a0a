// Virtual time. One integer clock counts periods of the interval timer's
// input (1,193,182 Hz); nothing inside the machine ever looks at the wall
// clock, so a headless run is the same byte for byte every time.
#pragma once

#include <cstdint>

namespace pc {

using Ticks = uint64_t;

constexpr uint32_t kPitInputHz = 1193182;
constexpr Ticks kNever = ~Ticks{0};

// What one I/O port access costs, as on an ISA bus (about a microsecond).
constexpr Ticks kPortAccessTicks = 1;

constexpr Ticks TicksFromMicroseconds(uint64_t us) {
  return (us * kPitInputHz + 500000) / 1000000;
}
constexpr Ticks TicksFromMilliseconds(uint64_t ms) {
  return (ms * kPitInputHz + 500) / 1000;
}
constexpr double SecondsFromTicks(Ticks t) {
  return static_cast<double>(t) / kPitInputHz;
}
constexpr uint64_t MillisecondsFromTicks(Ticks t) {
  return t * 1000 / kPitInputHz;
}

}  // namespace pc
