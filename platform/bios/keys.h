// Named keys of the PC keyboard: the key-script names, the scan code that
// the key sends and the character code that the BIOS gives for it, and the
// US layout that both the key scripts and the BIOS keyboard handler use.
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

// Make codes of the keys that the BIOS and the key scripts treat apart.
constexpr uint8_t kScanEsc = 0x01;
constexpr uint8_t kScanBackspace = 0x0E;
constexpr uint8_t kScanTab = 0x0F;
constexpr uint8_t kScanEnter = 0x1C;
constexpr uint8_t kScanCtrl = 0x1D;
constexpr uint8_t kScanLeftShift = 0x2A;
constexpr uint8_t kScanRightShift = 0x36;
constexpr uint8_t kScanAlt = 0x38;
constexpr uint8_t kScanSpace = 0x39;
constexpr uint8_t kScanCapsLock = 0x3A;
constexpr uint8_t kScanF1 = 0x3B;
constexpr uint8_t kScanF10 = 0x44;
constexpr uint8_t kScanNumLock = 0x45;
constexpr uint8_t kScanScrollLock = 0x46;  // with Ctrl: Break
constexpr uint8_t kScanHome = 0x47;
constexpr uint8_t kScanUp = 0x48;
constexpr uint8_t kScanPgUp = 0x49;
constexpr uint8_t kScanLeft = 0x4B;
constexpr uint8_t kScanRight = 0x4D;
constexpr uint8_t kScanEnd = 0x4F;
constexpr uint8_t kScanDown = 0x50;
constexpr uint8_t kScanPgDn = 0x51;
constexpr uint8_t kScanDelete = 0x53;
constexpr uint8_t kScanBreakBit = 0x80;    // set in the code sent when a key comes up
constexpr uint8_t kScanPrefixE0 = 0xE0;

// The characters of a key of the main block on the US layout, without and
// with Shift (0: the key gives no character).
struct LayoutKey {
  char normal;
  char shifted;
};
LayoutKey UsLayoutKey(uint8_t scanCode);

// How long a scripted key stays down: long enough for a program that polls
// port 60h a few times a second to see its make code.
constexpr Ticks kKeyHoldTicks = kPitInputHz / 8;

// "Esc", "Enter", "Up", "Down", "Left", "Right", "Home", "End", "PgUp",
// "PgDn", "F1".."F10", "Space", "Tab", "Backspace", "Ctrl-Break"; any
// letter case.
std::optional<KeyStroke> KeyFromName(std::string_view name);
// A printable character of the US layout (20h..7Eh).
std::optional<KeyStroke> KeyFromCharacter(char c);

// Presses the key now and releases it `hold` later, modifiers around it:
// Ctrl and Shift go down before the key and come up after it.
void TypeKey(Machine& machine, const KeyStroke& key, Ticks hold = kKeyHoldTicks);

}  // namespace pc
