/*
 * Turns key names and characters into key strokes on a US layout and plays them to the emulated
 * keyboard as make and break codes. KeyFromName and KeyFromCharacter yield a stroke or nullopt,
 * and TypeKey sends it. The BIOS keyboard handler translates in the other direction through
 * UsLayoutKey, so both share one layout table.
 */
#include "platform/bios/keys.h"

#include <cctype>
#include <vector>

#include "platform/devices/keyboard.h"
#include "platform/machine.h"

namespace pc {

namespace {

// Main block of the US layout by make code, 00h..39h.
constexpr LayoutKey kUsLayout[0x3A] = {
    {0, 0},       {0x1B, 0x1B}, {'1', '!'},   {'2', '@'},   {'3', '#'},  {'4', '$'},   {'5', '%'},
    {'6', '^'},   {'7', '&'},   {'8', '*'},   {'9', '('},   {'0', ')'},  {'-', '_'},   {'=', '+'},
    {0x08, 0x08}, {0x09, 0},    {'q', 'Q'},   {'w', 'W'},   {'e', 'E'},  {'r', 'R'},   {'t', 'T'},
    {'y', 'Y'},   {'u', 'U'},   {'i', 'I'},   {'o', 'O'},   {'p', 'P'},  {'[', '{'},   {']', '}'},
    {0x0D, 0x0D}, {0, 0},       {'a', 'A'},   {'s', 'S'},   {'d', 'D'},  {'f', 'F'},   {'g', 'G'},
    {'h', 'H'},   {'j', 'J'},   {'k', 'K'},   {'l', 'L'},   {';', ':'},  {'\'', '"'},  {'`', '~'},
    {0, 0},       {'\\', '|'},  {'z', 'Z'},   {'x', 'X'},   {'c', 'C'},  {'v', 'V'},   {'b', 'B'},
    {'n', 'N'},   {'m', 'M'},   {',', '<'},   {'.', '>'},   {'/', '?'},  {0, 0},       {'*', '*'},
    {0, 0},       {' ', ' '},
};

struct NamedKey {
  std::string_view name;
  KeyStroke key;
};

// The fields of a stroke are scan code, character, shift, control. Ctrl-Break is Scroll Lock with
// control held, the pair that the BIOS handler takes as a break.
constexpr NamedKey kNamedKeys[] = {
    {"Esc", {kScanEsc, 0x1B}},
    {"Enter", {kScanEnter, 0x0D}},
    {"Up", {kScanUp, 0}},
    {"Down", {kScanDown, 0}},
    {"Left", {kScanLeft, 0}},
    {"Right", {kScanRight, 0}},
    {"Home", {kScanHome, 0}},
    {"End", {kScanEnd, 0}},
    {"PgUp", {kScanPgUp, 0}},
    {"PgDn", {kScanPgDn, 0}},
    {"Space", {kScanSpace, ' '}},
    {"Tab", {kScanTab, 0x09}},
    {"Backspace", {kScanBackspace, 0x08}},
    {"Ctrl-Break", {kScanScrollLock, 0, false, true}},
};

// The casts matter because tolower is undefined for negative char values.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

LayoutKey UsLayoutKey(uint8_t scanCode) {
  // Codes from 3Ah up lie past the table and give {0, 0}, no character.
  if (scanCode >= sizeof kUsLayout / sizeof kUsLayout[0]) return {0, 0};
  return kUsLayout[scanCode];
}

std::optional<KeyStroke> KeyFromName(std::string_view name) {
  // Names are matched in any letter case: a script that says "esc" or
  // "PGDN" means the same key, and no name is a single character.
  for (const NamedKey& k : kNamedKeys)
    if (EqualsIgnoringCase(name, k.name)) return k.key;
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
    int n = 0;
    for (char c : name.substr(1)) {
      // Testing n before it grows keeps long digit strings from overflowing it: "F1000" stops at
      // its last digit, with n at 100.
      if (c < '0' || c > '9' || n > 10) return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // "F10" gives kScanF1 + 9; "F01" and "F12" give nothing.
    if (name[1] != '0' && n >= 1 && n <= 10) return KeyStroke{static_cast<uint8_t>(kScanF1 + n - 1), 0};
  }
  return std::nullopt;
}

std::optional<KeyStroke> KeyFromCharacter(char c) {
  // Without this check a NUL would match the empty {0, 0} entry at scan code 0.
  if (c < 0x20 || c > 0x7E) return std::nullopt;
  for (uint8_t scan = 0; scan < sizeof kUsLayout / sizeof kUsLayout[0]; ++scan) {
    // The lowest scan code wins: '*' becomes Shift with the 8 key (09h), not the later {'*', '*'}
    // entry at 37h.
    if (kUsLayout[scan].normal == c) return KeyStroke{scan, static_cast<uint8_t>(c)};
    if (kUsLayout[scan].shifted == c) return KeyStroke{scan, static_cast<uint8_t>(c), true};
  }
  return std::nullopt;
}

void TypeKey(Machine& machine, const KeyStroke& key, Ticks hold) {
  Keyboard& kb = *machine.keyboard;
  // A key typed while the one before is still down lets go of that one
  // first: its Shift must not reach this key.
  kb.ReleaseHeldKey();
  // Modifiers go down before the key, since the BIOS handler translates a make code with the shift
  // flags held at that moment.
  if (key.control) kb.SendScanCode(kScanCtrl);
  if (key.shift) kb.SendScanCode(kScanLeftShift);
  kb.SendScanCode(key.scanCode);
  // The key comes up before its modifiers, the reverse of the order in which they went down.
  std::vector<uint8_t> breaks{static_cast<uint8_t>(key.scanCode | kScanBreakBit)};
  if (key.shift) breaks.push_back(kScanLeftShift | kScanBreakBit);
  if (key.control) breaks.push_back(kScanCtrl | kScanBreakBit);
  kb.ReleaseLater(std::move(breaks), machine.now + hold);
}

}  // namespace pc
