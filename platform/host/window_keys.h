// Host keyboard keys as the PC keyboard's scan codes (set 1).
//
// A host key is named by its USB HID usage (keyboard page 07h), which is
// what SDL's scancodes are: the position of the key, whatever the host's
// layout, so the PC sees the US layout that its BIOS expects.
//
// Keys that a PC/AT keyboard sends with an E0h prefix (the grey cursor
// block, right Ctrl and Alt, keypad Enter and slash, the Windows keys) are
// sent with it, make and break alike; the BIOS keyboard handler tells them
// from their keypad twins by that prefix.
//
// Not sent at all: Pause alone (its six-byte E1h sequence would be read by
// this BIOS as Ctrl and Num Lock, and the BIOS keeps no pause state), Print
// Screen and SysRq (no program here uses them, and the BIOS has no print
// service), and keys the PC keyboard does not have (media keys, F13 up).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/bios/keys.h"

namespace pc {

struct PcKey {
  uint8_t code = 0;       // make code, without the break bit
  bool extended = false;  // sent after an E0h prefix
  bool operator==(const PcKey&) const = default;
};

// Ctrl with the Break key (Ctrl with Pause, E0h 46h on the PC keyboard),
// which the BIOS turns into Ctrl-Break.
constexpr PcKey kBreakKey{kScanScrollLock, true};

// USB HID usages of the keys that are translated apart from the table.
constexpr uint32_t kUsageC = 0x06;
constexpr uint32_t kUsagePause = 0x48;

// The PC key at the position of a host key, or nothing for a key that the
// PC keyboard does not send. With Ctrl held, C and Pause are Ctrl-Break:
// Ctrl-C is how a Linux user breaks a program, and the PC's own Ctrl-Break
// is Ctrl with Pause.
std::optional<PcKey> PcKeyOfUsage(uint32_t usage, bool ctrlHeld);

// The bytes the keyboard sends when the key goes down and when it comes up.
std::vector<uint8_t> MakeCodes(PcKey key);
std::vector<uint8_t> BreakCodes(PcKey key);

}  // namespace pc
