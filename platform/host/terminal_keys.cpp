#include "platform/host/terminal_keys.h"

#include <cstdint>

namespace pc {

namespace {

constexpr uint8_t kEsc = 0x1B;
// A sequence longer than this is nothing a keyboard sends; it is dropped so
// that a stream of junk cannot grow the pending buffer.
constexpr size_t kMaxSequenceBytes = 32;

// Keys that keys.h does not name: only terminals send them here.
constexpr uint8_t kScanInsert = 0x52;
constexpr uint8_t kScanF11 = 0x57;
constexpr uint8_t kScanF12 = 0x58;

KeyStroke Extended(uint8_t scan) { return KeyStroke{scan, 0, false, false}; }

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl). Alt has no
// place in a key stroke and is left out.
KeyStroke WithModifier(KeyStroke key, int modifier) {
  if (modifier > 1) {
    int bits = modifier - 1;
    key.shift = (bits & 1) != 0;
    key.control = (bits & 4) != 0;
  }
  return key;
}

// The key of a CSI sequence ending in `final` with the given parameters;
// scan 0 for a sequence that is no key of the PC.
KeyStroke CsiKey(int first, int modifier, char final) {
  KeyStroke none{};
  switch (final) {
    case 'A': return WithModifier(Extended(kScanUp), modifier);
    case 'B': return WithModifier(Extended(kScanDown), modifier);
    case 'C': return WithModifier(Extended(kScanRight), modifier);
    case 'D': return WithModifier(Extended(kScanLeft), modifier);
    case 'H': return WithModifier(Extended(kScanHome), modifier);
    case 'F': return WithModifier(Extended(kScanEnd), modifier);
    case 'P': case 'Q': case 'R': case 'S':
      return WithModifier(Extended(static_cast<uint8_t>(kScanF1 + (final - 'P'))), modifier);
    case 'Z': return KeyStroke{kScanTab, 0, true, false};  // Shift-Tab
    case '~': break;
    default: return none;
  }
  uint8_t scan = 0;
  switch (first) {
    case 1: case 7: scan = kScanHome; break;
    case 2: scan = kScanInsert; break;
    case 3: scan = kScanDelete; break;
    case 4: case 8: scan = kScanEnd; break;
    case 5: scan = kScanPgUp; break;
    case 6: scan = kScanPgDn; break;
    case 11: case 12: case 13: case 14: case 15: scan = static_cast<uint8_t>(kScanF1 + first - 11); break;
    case 17: case 18: case 19: case 20: case 21: scan = static_cast<uint8_t>(kScanF1 + 5 + first - 17); break;
    case 23: scan = kScanF11; break;
    case 24: scan = kScanF12; break;
    default: return none;
  }
  return WithModifier(Extended(scan), modifier);
}

KeyStroke Ss3Key(char final) {
  switch (final) {
    case 'A': return Extended(kScanUp);
    case 'B': return Extended(kScanDown);
    case 'C': return Extended(kScanRight);
    case 'D': return Extended(kScanLeft);
    case 'H': return Extended(kScanHome);
    case 'F': return Extended(kScanEnd);
    case 'P': case 'Q': case 'R': case 'S': return Extended(static_cast<uint8_t>(kScanF1 + (final - 'P')));
    case 'M': return KeyStroke{kScanEnter, 0x0D, false, false};  // keypad Enter
    default: return KeyStroke{};
  }
}

void PushIfKey(const KeyStroke& key, std::vector<KeyStroke>& keys) {
  if (key.scanCode != 0) keys.push_back(key);
}

}  // namespace

void TerminalKeyDecoder::DecodePlain(unsigned char byte, std::vector<KeyStroke>& keys) {
  switch (byte) {
    case 0x0D: case 0x0A: keys.push_back({kScanEnter, 0x0D, false, false}); return;
    case 0x09: keys.push_back({kScanTab, 0x09, false, false}); return;
    case 0x7F: case 0x08: keys.push_back({kScanBackspace, 0x08, false, false}); return;
    case 0x03: keys.push_back(kCtrlBreakKey); return;
    case 0x1C: keys.push_back({0x2B, 0x1C, false, true}); return;  // Ctrl-backslash
    case 0x1D: keys.push_back({0x1B, 0x1D, false, true}); return;  // Ctrl-]
    case 0x1E: keys.push_back({0x07, 0x1E, false, true}); return;  // Ctrl-6
    case 0x1F: keys.push_back({0x0C, 0x1F, false, true}); return;  // Ctrl-minus
    default: break;
  }
  if (byte >= 0x01 && byte <= 0x1A) {
    // Ctrl with a letter: the letter's key with Ctrl held.
    std::optional<KeyStroke> letter = KeyFromCharacter(static_cast<char>('a' + byte - 1));
    if (letter) keys.push_back({letter->scanCode, byte, false, true});
    return;
  }
  // NUL (Ctrl-Space) and bytes of UTF-8 characters: a key that reaches the
  // PC through its keyboard controller must have a scan code of the US
  // layout, and these have none.
  if (std::optional<KeyStroke> key = KeyFromCharacter(static_cast<char>(byte)); key && byte < 0x80) keys.push_back(*key);
}

TerminalKeyDecoder::Step TerminalKeyDecoder::DecodeOne(std::string_view bytes, size_t& used,
                                                       std::vector<KeyStroke>& keys) {
  if (static_cast<uint8_t>(bytes[0]) != kEsc) {
    DecodePlain(static_cast<unsigned char>(bytes[0]), keys);
    used = 1;
    return Step::Done;
  }
  if (bytes.size() < 2) return Step::NeedMore;
  char second = bytes[1];
  if (second == '[') {
    if (bytes.size() < 3) return Step::NeedMore;
    if (bytes[2] == '[') {  // Linux console F1..F5: ESC [ [ A..E
      if (bytes.size() < 4) return Step::NeedMore;
      char f = bytes[3];
      if (f >= 'A' && f <= 'E') PushIfKey(Extended(static_cast<uint8_t>(kScanF1 + (f - 'A'))), keys);
      used = 4;
      return Step::Done;
    }
    int params[2] = {0, 0};
    int count = 0;
    bool anyDigit[2] = {false, false};
    size_t i = 2;
    for (; i < bytes.size(); ++i) {
      auto c = static_cast<uint8_t>(bytes[i]);
      if (c >= '0' && c <= '9') {
        if (count < 2 && params[count] < 1000) {
          params[count] = params[count] * 10 + (c - '0');
          anyDigit[count] = true;
        }
      } else if (c == ';') {
        ++count;
      } else if (c >= 0x20 && c <= 0x3F) {
        // other parameter and intermediate bytes: part of a sequence we do not use
      } else {
        break;
      }
      if (i + 1 >= kMaxSequenceBytes) {
        used = i + 1;  // junk: drop what was read
        return Step::Done;
      }
    }
    if (i >= bytes.size()) return Step::NeedMore;
    auto final = static_cast<uint8_t>(bytes[i]);
    if (final < 0x40 || final > 0x7E) {
      used = i;  // a control byte broke the sequence off; it is decoded on its own
      return Step::Done;
    }
    int first = anyDigit[0] ? params[0] : 1;
    int modifier = anyDigit[1] ? params[1] : 1;
    PushIfKey(CsiKey(first, modifier, static_cast<char>(final)), keys);
    used = i + 1;
    return Step::Done;
  }
  if (second == 'O') {
    if (bytes.size() < 3) return Step::NeedMore;
    PushIfKey(Ss3Key(bytes[2]), keys);
    used = 3;
    return Step::Done;
  }
  if (static_cast<uint8_t>(second) == kEsc) {  // Esc pressed twice
    keys.push_back({kScanEsc, kEsc, false, false});
    used = 1;
    return Step::Done;
  }
  // ESC with another key is how terminals send Alt with that key. A key
  // stroke carries no Alt, and taking it as Esc would end a menu by
  // accident, so the pair is dropped.
  used = 2;
  return Step::Done;
}

void TerminalKeyDecoder::Feed(std::string_view bytes, std::vector<KeyStroke>& keys) {
  pending.append(bytes);
  size_t start = 0;
  while (start < pending.size()) {
    size_t used = 0;
    if (DecodeOne(std::string_view(pending).substr(start), used, keys) == Step::NeedMore) break;
    start += used;
  }
  pending.erase(0, start);
}

void TerminalKeyDecoder::Flush(std::vector<KeyStroke>& keys) {
  if (pending.empty()) return;
  std::string rest = pending.substr(1);
  pending.clear();
  keys.push_back({kScanEsc, kEsc, false, false});
  Feed(rest, keys);
}

}  // namespace pc
