// The DOS console device (CON) behind standard output: an ANSI console
// driver when the machine has one installed, else the BIOS teletype.
//
// Both draw into text page 0 at B800h at the BIOS cursor, on the screen
// that the BIOS data area describes (columns at 044Ah, rows at 0484h + 1),
// and leave the BIOS cursor where they stopped, so whatever else moves the
// cursor (the console layer's clears, INT 10h) moves theirs too.
//
// The driver understands ESC [ params final with the ECMA-48 shape
// (parameter bytes 30h-3Fh, intermediates 20h-2Fh, final 40h-7Eh):
//
//   A B C D   cursor up/down/right/left by n (default 1), stopping at the edge
//   H f       cursor to row;column (default 1;1), clamped to the screen
//   J         erase in display: 0 to the end, 1 from the start, 2 all + home
//   K         erase in line:    0 to the end, 1 from the start, 2 the row
//   m         colours and attributes, one parameter after the other
//   s u       save / restore the cursor (restore before any save: home)
//   h l       mode 7 (with "=", "?" or no prefix): wrap at the last column;
//             the screen modes are not set, so a document cannot change
//             the video mode under the program that shows it
//
// Everything else that has the shape of a sequence is swallowed whole; a
// device status request (6n) gets no answer, because in a viewer the answer
// would turn into key presses, and key redefinition (p) is refused, because
// a document must not remap the user's keys.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

namespace pc {

class Machine;
struct TextScreen;

constexpr uint8_t kDriverStartAttribute = 0x07;  // light grey on black
constexpr int kAnsiMaxParameters = 16;           // further parameters are ignored
constexpr uint16_t kAnsiMaxParameterValue = 9999;
constexpr int kTabWidth = 8;
constexpr uint16_t kWrapMode = 7;  // ESC[=7h / ESC[=7l: wrap at the last column on / off

// Timer channel 2 and the speaker gate, as the bell and the console's tones
// program them.
constexpr uint16_t kTimerControlPort = 0x43;
constexpr uint16_t kTimerChannel2Port = 0x42;
constexpr uint16_t kSpeakerPort = 0x61;
constexpr uint8_t kChannel2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3
constexpr uint8_t kSpeakerOnBits = 0x03;        // gate channel 2, speaker data on

// The bell: about 896 Hz through timer channel 2 for a short while.
constexpr uint16_t kBellDivisor = 1331;
constexpr uint32_t kBellMs = 40;
// A bell within this time of the start of the last one that sounded is
// silent and takes no time: a document of thousands of BEL bytes would
// otherwise keep the screen for minutes of real time (and the ear busy).
constexpr uint32_t kBellMinimumGapMs = 500;

// Sounds the bell: channel 2 in square-wave mode, speaker on for kBellMs of
// virtual time, then off again; nothing within kBellMinimumGapMs of the
// last bell of the machine.
void SoundBell(Machine& machine);

class ConsoleDevice {
 public:
  explicit ConsoleDevice(Machine& machine);

  // DOS standard output. Without the driver DOS expands TAB into spaces up
  // to the next multiple of 8 columns and hands the rest to the teletype.
  void Write(uint8_t byte) { Write(&byte, 1); }
  void Write(const uint8_t* bytes, size_t count);

  // Forgets an ESC or an unfinished sequence left at the end of a stream of
  // output, so that the next document does not begin inside it.
  void DropPendingSequence();

  bool AnsiInstalled() const { return ansiInstalled; }
  uint8_t DriverAttribute() const { return attribute; }
  bool WrapEnabled() const { return wrap; }
  // How often the driver has scrolled the screen, for tests to check what
  // a program makes of its output.
  uint64_t ScrollCount() const { return scrollCount; }
  // Whether a bell rung now sounds (see kBellMinimumGapMs); one that does
  // is counted as the last.
  bool BellMaySound(Ticks now);
  uint64_t BellsSounded() const { return bellsSounded; }

 private:
  enum class ParseState : uint8_t { Text, Escape, Sequence };
  void DriverByte(TextScreen& s, uint8_t byte);
  void DriverGlyph(TextScreen& s, uint8_t byte);
  void LineFeed(TextScreen& s, uint8_t fillAttribute);
  void Bell(TextScreen& s);
  void StartSequence();
  void SequenceByte(TextScreen& s, uint8_t byte);
  void Execute(TextScreen& s, uint8_t final);
  void SelectGraphicRendition();
  void SetModes(bool set);
  void RebuildAttribute();
  uint16_t Parameter(int index, uint16_t fallback) const;

  Machine& machine;
  bool ansiInstalled;

  // What the driver keeps between calls: it is one resident program.
  uint8_t attribute = kDriverStartAttribute;
  uint8_t foreground = 7;  // ANSI colour numbers 0..7
  uint8_t background = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool concealed = false;
  bool wrap = true;
  bool hasSavedCursor = false;
  uint8_t savedColumn = 0;
  uint8_t savedRow = 0;
  uint64_t scrollCount = 0;
  Ticks lastBellAt = 0;
  uint64_t bellsSounded = 0;

  // The sequence being parsed.
  ParseState state = ParseState::Text;
  uint16_t parameters[kAnsiMaxParameters] = {};
  int parameterIndex = 0;      // parameter that digits go to (may pass the last kept one)
  bool anyParameter = false;   // a parameter byte has been seen
  uint8_t prefix = 0;          // private marker "<", "=", ">" or "?" as the first byte
  bool intermediate = false;   // an intermediate byte has been seen
  bool malformed = false;      // ":" or a misplaced marker: swallow the sequence
};

}  // namespace pc
