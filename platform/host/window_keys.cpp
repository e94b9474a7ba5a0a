#include "platform/host/window_keys.h"

#include <iterator>

#include "platform/devices/keyboard.h"

namespace pc {

namespace {

constexpr PcKey kNone{0, false};

// Set-1 keys by USB HID usage 00h..65h (the main block, function keys,
// cursor block and keypad); kNone where the PC sends nothing.
constexpr PcKey kByUsage[] = {
    // 00h-03h: no key, error codes
    kNone, kNone, kNone, kNone,
    // 04h-1Dh: A..Z
    {0x1E}, {0x30}, {0x2E}, {0x20}, {0x12}, {0x21}, {0x22}, {0x23}, {0x17}, {0x24}, {0x25}, {0x26}, {0x32},
    {0x31}, {0x18}, {0x19}, {0x10}, {0x13}, {0x1F}, {0x14}, {0x16}, {0x2F}, {0x11}, {0x2D}, {0x15}, {0x2C},
    // 1Eh-27h: 1..9, 0
    {0x02}, {0x03}, {0x04}, {0x05}, {0x06}, {0x07}, {0x08}, {0x09}, {0x0A}, {0x0B},
    // 28h-2Ch: Enter, Esc, Backspace, Tab, Space
    {kScanEnter}, {kScanEsc}, {kScanBackspace}, {kScanTab}, {kScanSpace},
    // 2Dh-38h: - = [ ] \ (non-US #) ; ' ` , . /
    {0x0C}, {0x0D}, {0x1A}, {0x1B}, {0x2B}, {0x2B}, {0x27}, {0x28}, {0x29}, {0x33}, {0x34}, {0x35},
    // 39h: Caps Lock; 3Ah-45h: F1..F12
    {kScanCapsLock}, {0x3B}, {0x3C}, {0x3D}, {0x3E}, {0x3F}, {0x40}, {0x41}, {0x42}, {0x43}, {0x44}, {0x57},
    {0x58},
    // 46h-48h: Print Screen (not sent), Scroll Lock, Pause (apart)
    kNone, {kScanScrollLock}, kNone,
    // 49h-52h: Insert Home PgUp Delete End PgDn Right Left Down Up, the grey block
    {0x52, true}, {kScanHome, true}, {kScanPgUp, true}, {kScanDelete, true}, {kScanEnd, true},
    {kScanPgDn, true}, {kScanRight, true}, {kScanLeft, true}, {kScanDown, true}, {kScanUp, true},
    // 53h-58h: Num Lock, keypad / * - + Enter
    {kScanNumLock}, {0x35, true}, {0x37}, {0x4A}, {0x4E}, {kScanEnter, true},
    // 59h-63h: keypad 1..9, 0, period
    {0x4F}, {0x50}, {0x51}, {0x4B}, {0x4C}, {0x4D}, {0x47}, {0x48}, {0x49}, {0x52}, {0x53},
    // 64h: the extra key of ISO keyboards (\ |), 65h: Menu
    {0x56}, {0x5D, true},
};
static_assert(std::size(kByUsage) == 0x66, "one entry for each usage 00h..65h");

// E0h-E7h: left Ctrl, Shift, Alt, Windows; right Ctrl, Shift, Alt, Windows.
constexpr uint32_t kFirstModifierUsage = 0xE0;
constexpr PcKey kModifiers[] = {{kScanCtrl},        {kScanLeftShift}, {kScanAlt},       {0x5B, true},
                                {kScanCtrl, true},  {kScanRightShift}, {kScanAlt, true}, {0x5C, true}};

}  // namespace

std::optional<PcKey> PcKeyOfUsage(uint32_t usage, bool ctrlHeld) {
  if (ctrlHeld && (usage == kUsageC || usage == kUsagePause)) return kBreakKey;
  PcKey key = kNone;
  if (usage < std::size(kByUsage)) {
    key = kByUsage[usage];
  } else if (usage >= kFirstModifierUsage && usage - kFirstModifierUsage < std::size(kModifiers)) {
    key = kModifiers[usage - kFirstModifierUsage];
  }
  if (key == kNone) return std::nullopt;
  return key;
}

std::vector<uint8_t> MakeCodes(PcKey key) {
  if (key.extended) return {kScanPrefixE0, key.code};
  return {key.code};
}

std::vector<uint8_t> BreakCodes(PcKey key) {
  uint8_t code = static_cast<uint8_t>(key.code | kScanBreakBit);
  if (key.extended) return {kScanPrefixE0, code};
  return {code};
}

namespace {
constexpr uint32_t kUsageLeftCtrl = 0xE0;
constexpr uint32_t kUsageRightCtrl = 0xE4;
}  // namespace

void HeldKeys::Attach(Machine* to) {
  if (machine)
    for (auto& [usage, key] : held)
      if (key.releaseEvent) machine->Cancel(key.releaseEvent);
  held.clear();
  machine = to;
}

bool HeldKeys::CtrlHeld() const {
  for (uint32_t ctrl : {kUsageLeftCtrl, kUsageRightCtrl}) {
    auto it = held.find(ctrl);
    if (it != held.end() && !it->second.releaseEvent) return true;
  }
  return false;
}

void HeldKeys::Send(const std::vector<uint8_t>& codes) {
  if (!machine) return;
  for (uint8_t c : codes) machine->keyboard->SendScanCode(c);
  codesSent += codes.size();
}

void HeldKeys::Down(uint32_t usage, bool repeat) {
  if (!machine) return;
  auto it = held.find(usage);
  if (it != held.end()) {
    // Auto-repeat of a key still down sends its make code again; a new
    // press of a key whose release is still held back lets it go first.
    if (!it->second.releaseEvent) {
      if (repeat) Send(MakeCodes(it->second.key));
      return;
    }
    ReleaseNow(usage);
  }
  std::optional<PcKey> key = PcKeyOfUsage(usage, CtrlHeld());
  if (!key) return;
  Send(MakeCodes(*key));
  held[usage] = HeldKey{*key, machine->now, 0};
}

void HeldKeys::Up(uint32_t usage) {
  if (!machine) return;
  auto it = held.find(usage);
  if (it == held.end() || it->second.releaseEvent) return;
  Ticks due = it->second.pressedAt + kMinimumHoldTicks;
  if (machine->now >= due) {
    ReleaseNow(usage);
    return;
  }
  it->second.releaseEvent = machine->ScheduleAt(due, [this, usage] {
    auto k = held.find(usage);
    if (k != held.end()) k->second.releaseEvent = 0;
    ReleaseNow(usage);
  });
}

void HeldKeys::ReleaseNow(uint32_t usage) {
  auto it = held.find(usage);
  if (it == held.end()) return;
  if (it->second.releaseEvent) machine->Cancel(it->second.releaseEvent);
  PcKey key = it->second.key;
  held.erase(it);
  Send(BreakCodes(key));
}

void HeldKeys::ReleaseAll() {
  while (!held.empty()) ReleaseNow(held.begin()->first);
}

}  // namespace pc
