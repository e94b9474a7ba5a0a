// Named keys of the PC keyboard: the key-script names, the scan code that
// the key sends and the character code that the BIOS gives for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/clock.h"

namespace pc {

class Machine;

struct KeyStroke {
  uint8_t scanCode = 0;   // make code, set 1
  uint8_t character = 0;  // what INT 16h gives in AL (0 for extended keys)
  bool shift = false;     // sent with Left Shift held
  bool control = false;   // sent with Ctrl held
};

// How long a scripted key stays down: long enough for a program that polls
// port 60h a few times a second to see its make code.
constexpr Ticks kKeyHoldTicks = kPitInputHz / 8;

// "Esc", "Enter", "Up", "Down", "Left", "Right", "Home", "End", "PgUp",
// "PgDn", "F1".."F10", "Space", "Tab", "Backspace", "Ctrl-Break".
std::optional<KeyStroke> KeyFromName(std::string_view name);
// A printable character of the US layout.
std::optional<KeyStroke> KeyFromCharacter(char c);

// Presses the key now and releases it `hold` later, modifiers around it.
void TypeKey(Machine& machine, const KeyStroke& key, Ticks hold = kKeyHoldTicks);

}  // namespace pc
