// Decoding of a host terminal's key input into PC keys.
//
// A terminal in raw mode sends printable keys as their ASCII bytes, Ctrl
// with a letter as the control codes 01h..1Ah, and the cursor and function
// keys as escape sequences in the usual xterm and VT forms:
//
//   CSI A/B/C/D (also SS3 A..D)        arrows, CSI 1;<mod>A with modifiers
//   CSI H / CSI F, SS3 H / SS3 F        Home / End
//   CSI 1~ 7~ / CSI 4~ 8~               Home / End (VT220, rxvt)
//   CSI 2~ 3~ 5~ 6~                     Insert, Delete, PgUp, PgDn
//   SS3 P..S, CSI 11~..15~, CSI [A..E   F1..F4 (F5), xterm, VT and Linux forms
//   CSI 17~..21~, 23~, 24~              F6..F10, F11, F12
//
// where CSI is ESC [ and SS3 is ESC O. The Esc key alone sends a single ESC,
// so an ESC that no other byte follows within kEscapeTimeoutMs is the Esc
// key; the host calls Flush for that.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/bios/keys.h"

namespace pc {

// Long enough that the bytes of one escape sequence are never split by it,
// short enough that Esc feels immediate.
constexpr int kEscapeTimeoutMs = 50;

// Ctrl-C at the terminal: the PC's Ctrl-Break (Ctrl with the Scroll Lock /
// Break key), which the BIOS keyboard handler turns into a break.
constexpr KeyStroke kCtrlBreakKey{kScanScrollLock, 0x00, false, true};

class TerminalKeyDecoder {
 public:
  // Decodes bytes as they arrive; each completed key is appended to `keys`.
  // An ESC at the end of the bytes, or a sequence cut short, stays pending.
  void Feed(std::string_view bytes, std::vector<KeyStroke>& keys);
  // Nothing followed the pending bytes in time: a lone ESC is the Esc key,
  // and an unfinished sequence is taken as Esc followed by its bytes.
  void Flush(std::vector<KeyStroke>& keys);
  bool HasPending() const { return !pending.empty(); }

 private:
  enum class Step { Done, NeedMore };
  Step DecodeOne(std::string_view bytes, size_t& used, std::vector<KeyStroke>& keys);
  void DecodePlain(unsigned char byte, std::vector<KeyStroke>& keys);

  std::string pending;
};

}  // namespace pc
