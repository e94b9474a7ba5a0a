// The BIOS data area at 0040:0000 (linear 400h): the fields that the BIOS,
// the console layer, the ANSI driver and the hosts share.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace pc {

constexpr uint32_t kBdaEquipment = 0x410;       // word: bits 4-5 initial video (00 EGA/VGA, 10 colour 80, 11 mono)
constexpr uint32_t kBdaMemorySize = 0x413;      // word, KB of conventional memory
constexpr uint32_t kBdaKeyboardFlags = 0x417;   // bit 0/1 shift, 2 ctrl, 3 alt, 4 scroll, 5 num, 6 caps lock
constexpr uint32_t kBdaKeyBufferHead = 0x41A;   // word: offset from 0040:0000
constexpr uint32_t kBdaKeyBufferTail = 0x41C;
constexpr uint32_t kBdaKeyBuffer = 0x41E;       // 16 words, 15 keys
constexpr uint32_t kBdaVideoMode = 0x449;
constexpr uint32_t kBdaColumns = 0x44A;         // word
constexpr uint32_t kBdaPageSize = 0x44C;        // word, bytes
constexpr uint32_t kBdaPageStart = 0x44E;       // word, offset of the active page
constexpr uint32_t kBdaCursorPositions = 0x450; // 8 words: low byte column, high byte row (0-based)
constexpr uint32_t kBdaCursorShape = 0x460;     // word: low byte end line, high byte start line
constexpr uint32_t kBdaActivePage = 0x462;
constexpr uint32_t kBdaCrtBase = 0x463;         // word: 3D4h colour, 3B4h monochrome
constexpr uint32_t kBdaModeControl = 0x465;     // last value written to 3D8h
constexpr uint32_t kBdaTicks = 0x46C;           // dword, timer ticks since midnight
constexpr uint32_t kBdaMidnight = 0x470;
constexpr uint32_t kBdaBreakFlag = 0x471;       // bit 7: Ctrl-Break was pressed
constexpr uint32_t kBdaKeyBufferStart = 0x480;  // word
constexpr uint32_t kBdaKeyBufferEnd = 0x482;    // word
constexpr uint32_t kBdaRowsMinusOne = 0x484;
constexpr uint32_t kBdaCharHeight = 0x485;      // word, scan lines per character
constexpr uint32_t kBdaKeyboardStatus3 = 0x496; // bit 1: the last scan code was the E0h prefix

constexpr uint8_t kShiftRight = 0x01;
constexpr uint8_t kShiftLeft = 0x02;
constexpr uint8_t kCtrlHeld = 0x04;
constexpr uint8_t kAltHeld = 0x08;
constexpr uint8_t kScrollLockOn = 0x10;
constexpr uint8_t kNumLockOn = 0x20;
constexpr uint8_t kCapsLockOn = 0x40;
constexpr uint8_t kBreakPressed = 0x80;         // in kBdaBreakFlag
constexpr uint8_t kLastCodeWasE0 = 0x02;        // in kBdaKeyboardStatus3

constexpr uint32_t kTicksPerDay = 0x1800B0;     // timer ticks from midnight to midnight

// Text memory is at B800h on every adapter, the monochrome one included:
// the programs write their screens there, and 80x50 uses 8000 bytes of it.
constexpr uint16_t kTextSegment = 0xB800;
constexpr uint16_t kGraphicsSegment = 0xA000;
constexpr uint32_t kTextBase = 0xB8000;
constexpr uint32_t kGraphicsBase = 0xA0000;

// Cursor shape start-line bit 5: the cursor is off. A start line below the
// end line shows no cursor either.
constexpr uint16_t kCursorHiddenBit = 0x2000;
constexpr uint16_t kCursorUnderline = 0x0607;  // start line 6, end line 7

inline int TextRows(const Machine& m) { return m.ReadByte(kBdaRowsMinusOne) + 1; }
inline int TextColumns(const Machine& m) { return m.ReadWord(kBdaColumns); }
inline uint8_t VideoMode(const Machine& m) { return m.ReadByte(kBdaVideoMode); }

// Cursor of display page 0, 0-based.
inline int CursorColumnOf(const Machine& m) { return m.ReadByte(kBdaCursorPositions); }
inline int CursorRowOf(const Machine& m) { return m.ReadByte(kBdaCursorPositions + 1); }
inline void SetCursorOf(Machine& m, int column, int row) {
  m.WriteByte(kBdaCursorPositions, static_cast<uint8_t>(column));
  m.WriteByte(kBdaCursorPositions + 1, static_cast<uint8_t>(row));
}
inline bool CursorVisible(const Machine& m) {
  uint16_t shape = m.ReadWord(kBdaCursorShape);
  return !(shape & kCursorHiddenBit) && ((shape >> 8) & 0x1F) <= (shape & 0x1F);
}

// Text cell (0-based) of page 0: character byte, then attribute byte.
inline uint8_t* TextCell(Machine& m, int column, int row) {
  return m.memory.data() + kTextBase + 2 * (row * TextColumns(m) + column);
}

}  // namespace pc
