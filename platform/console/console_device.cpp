#include "platform/console/console_device.h"

#include <algorithm>
#include <array>

#include "platform/bios/bios.h"
#include "platform/bios/bios_data.h"
#include "platform/machine.h"
#include "platform/console/text_screen.h"

namespace pc {

namespace {

constexpr uint8_t kBel = 0x07;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kEsc = 0x1B;

// ANSI colour numbers (red = 1, green = 2, blue = 4) to the attribute
// byte's order (blue = 1, green = 2, red = 4).
constexpr uint8_t kAnsiToAttributeColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint8_t kBoldBit = 0x08;
constexpr uint8_t kBlinkBit = 0x80;

// The bytes that the driver does not draw when no sequence is open.
constexpr std::array<bool, 256> MakeDriverControls() {
  std::array<bool, 256> t{};
  t[kBel] = t[kBs] = t[kTab] = t[kLf] = t[kCr] = t[kEsc] = true;
  return t;
}
constexpr std::array<bool, 256> kDriverControl = MakeDriverControls();

}  // namespace

void ConsoleDevice::LineFeed(TextScreen& s, uint8_t fillAttribute) {
  if (s.row + 1 < s.rows) {
    ++s.row;
  } else {
    s.ScrollUp(fillAttribute);
    ++scrollCount;
  }
}

bool ConsoleDevice::BellMaySound(Ticks now) {
  if (bellsSounded > 0 && now < lastBellAt + TicksFromMilliseconds(kBellMinimumGapMs)) return false;
  lastBellAt = now;
  ++bellsSounded;
  return true;
}

void SoundBell(Machine& m) {
  if (m.consoleDevice && !m.consoleDevice->BellMaySound(m.now)) return;
  m.Out(kTimerControlPort, kChannel2SquareWave);
  m.Out(kTimerChannel2Port, kBellDivisor & 0xFF);
  m.Out(kTimerChannel2Port, kBellDivisor >> 8);
  uint8_t gate = m.In(kSpeakerPort);
  m.Out(kSpeakerPort, gate | kSpeakerOnBits);
  m.Advance(TicksFromMilliseconds(kBellMs));
  gate = m.In(kSpeakerPort);
  m.Out(kSpeakerPort, gate & ~kSpeakerOnBits);
}

ConsoleDevice::ConsoleDevice(Machine& m) : machine(m), ansiInstalled(m.config.ansiDriver) {}

void ConsoleDevice::Write(const uint8_t* bytes, size_t count) {
  if (count == 0) return;
  if (ansiInstalled) {
    TextScreen s = TextScreen::Load(machine);
    size_t i = 0;
    while (i < count) {
      // The common case, kept tight: a run of glyphs outside any sequence,
      // up to the end of the row.
      if (state == ParseState::Text && !kDriverControl[bytes[i]]) {
        const uint8_t a = attribute;
        uint8_t* cell = s.CursorCell();
        size_t end = std::min(count, i + static_cast<size_t>(s.columns - s.column));
        size_t start = i;
        do {
          cell[0] = bytes[i];
          cell[1] = a;
          cell += 2;
        } while (++i < end && !kDriverControl[bytes[i]]);
        s.column += static_cast<int>(i - start);
        if (s.column == s.columns) {
          if (wrap) {
            s.column = 0;
            LineFeed(s, a);
          } else {
            // Wrap off: the run stopped on the last column, further glyphs
            // overwrite it.
            s.column = s.columns - 1;
          }
        }
        continue;
      }
      DriverByte(s, bytes[i++]);
    }
    s.Store(machine);
  } else {
    // Without a driver, DOS hands every byte to the BIOS teletype, turning
    // TAB into spaces up to the next tab stop first.
    Bios& bios = *machine.bios;
    for (size_t i = 0; i < count; ++i) {
      if (bytes[i] == kTab) {
        int spaces = kTabWidth - CursorColumnOf(machine) % kTabWidth;
        for (int k = 0; k < spaces; ++k) bios.Teletype(' ');
      } else {
        bios.Teletype(bytes[i]);
      }
    }
  }
}

void ConsoleDevice::DropPendingSequence() { state = ParseState::Text; }

void ConsoleDevice::Bell(TextScreen& s) {
  // The bell takes virtual time, in which interrupts and events run: they
  // must see the cursor as it is, and may move it or change the mode.
  s.Store(machine);
  SoundBell(machine);
  s = TextScreen::Load(machine);
}

void ConsoleDevice::DriverByte(TextScreen& s, uint8_t byte) {
  switch (state) {
    case ParseState::Escape:
      if (byte == '[') {
        StartSequence();
        return;
      }
      // A lone ESC is an ordinary glyph; the byte after it is handled as usual.
      state = ParseState::Text;
      DriverGlyph(s, kEsc);
      break;
    case ParseState::Sequence:
      if (byte >= 0x20 && byte <= 0x7E) {
        SequenceByte(s, byte);
        return;
      }
      // Anything else ends the sequence unexecuted and is handled as usual.
      state = ParseState::Text;
      break;
    case ParseState::Text:
      break;
  }
  switch (byte) {
    case kBel:
      Bell(s);
      break;
    case kBs:
      if (s.column > 0) --s.column;
      break;
    case kTab:
      // Next tab stop, never past the last column: TAB writes no cells.
      s.column = std::min(s.column + kTabWidth - s.column % kTabWidth, s.columns - 1);
      break;
    case kLf:
      LineFeed(s, attribute);
      break;
    case kCr:
      s.column = 0;
      break;
    case kEsc:
      state = ParseState::Escape;
      break;
    default:
      DriverGlyph(s, byte);
      break;
  }
}

void ConsoleDevice::DriverGlyph(TextScreen& s, uint8_t byte) {
  uint8_t* cell = s.CursorCell();
  cell[0] = byte;
  cell[1] = attribute;
  if (++s.column == s.columns) {
    if (wrap) {
      s.column = 0;
      LineFeed(s, attribute);
    } else {
      s.column = s.columns - 1;
    }
  }
}

void ConsoleDevice::StartSequence() {
  state = ParseState::Sequence;
  std::fill(std::begin(parameters), std::end(parameters), uint16_t{0});
  parameterIndex = 0;
  anyParameter = false;
  prefix = 0;
  intermediate = false;
  malformed = false;
}

void ConsoleDevice::SequenceByte(TextScreen& s, uint8_t byte) {
  if (byte >= '0' && byte <= '9') {
    // Parameters come before intermediates; digits after one spoil the sequence.
    if (intermediate) malformed = true;
    anyParameter = true;
    if (parameterIndex < kAnsiMaxParameters) {
      uint32_t v = parameters[parameterIndex] * 10u + (byte - '0');
      parameters[parameterIndex] = static_cast<uint16_t>(std::min<uint32_t>(v, kAnsiMaxParameterValue));
    }
    return;
  }
  if (byte == ';') {
    if (intermediate) malformed = true;
    anyParameter = true;
    if (parameterIndex < kAnsiMaxParameters) ++parameterIndex;  // at the bound: the rest is ignored
    return;
  }
  if (byte == ':') {
    malformed = true;  // sub-parameters (38:5:n ...) are not DOS sequences
    return;
  }
  if (byte >= '<' && byte <= '?') {
    // A private marker counts only as the very first byte.
    if (anyParameter || prefix != 0 || intermediate) {
      malformed = true;
    } else {
      prefix = byte;
    }
    return;
  }
  if (byte < 0x30) {  // 20h-2Fh
    intermediate = true;
    return;
  }
  // 40h-7Eh: the final byte.
  state = ParseState::Text;
  if (!malformed && !intermediate) Execute(s, byte);
}

uint16_t ConsoleDevice::Parameter(int index, uint16_t fallback) const {
  // A missing parameter and a 0 both mean the default.
  uint16_t v = parameters[index];
  return v == 0 ? fallback : v;
}

void ConsoleDevice::Execute(TextScreen& s, uint8_t final) {
  if (prefix != 0) {
    if ((prefix == '=' || prefix == '?') && (final == 'h' || final == 'l')) SetModes(final == 'h');
    return;  // every other private sequence is swallowed
  }
  switch (final) {
    case 'A':
      s.row = std::max(s.row - Parameter(0, 1), 0);
      break;
    case 'B':
      s.row = std::min(s.row + Parameter(0, 1), s.rows - 1);
      break;
    case 'C':
      s.column = std::min(s.column + Parameter(0, 1), s.columns - 1);
      break;
    case 'D':
      s.column = std::max(s.column - Parameter(0, 1), 0);
      break;
    case 'H':
    case 'f':
      s.row = std::min(Parameter(0, 1), static_cast<uint16_t>(s.rows)) - 1;
      s.column = std::min(Parameter(1, 1), static_cast<uint16_t>(s.columns)) - 1;
      break;
    case 'J': {
      int cursor = s.row * s.columns + s.column;
      switch (parameters[0]) {
        case 0:
          s.Fill(cursor, s.CellCount(), attribute);
          break;
        case 1:
          s.Fill(0, cursor + 1, attribute);
          break;
        case 2:
          s.Fill(0, s.CellCount(), attribute);
          s.row = 0;
          s.column = 0;
          break;
        default:
          break;  // no other erase is known to the driver
      }
      break;
    }
    case 'K': {
      int rowStart = s.row * s.columns;
      int cursor = rowStart + s.column;
      switch (parameters[0]) {
        case 0:
          s.Fill(cursor, rowStart + s.columns, attribute);
          break;
        case 1:
          s.Fill(rowStart, cursor + 1, attribute);
          break;
        case 2:
          s.Fill(rowStart, rowStart + s.columns, attribute);
          break;
        default:
          break;
      }
      break;
    }
    case 'm':
      SelectGraphicRendition();
      break;
    case 's':
      hasSavedCursor = true;
      savedColumn = static_cast<uint8_t>(s.column);
      savedRow = static_cast<uint8_t>(s.row);
      break;
    case 'u':
      // Before any save: home. A saved place beyond a screen that has since
      // become smaller is cut to its edge.
      s.column = hasSavedCursor ? std::min<int>(savedColumn, s.columns - 1) : 0;
      s.row = hasSavedCursor ? std::min<int>(savedRow, s.rows - 1) : 0;
      break;
    case 'h':
    case 'l':
      SetModes(final == 'h');
      break;
    default:
      break;  // unknown final bytes, device status (n), key redefinition (p): swallowed
  }
}

void ConsoleDevice::SetModes(bool set) {
  int count = std::min(parameterIndex + 1, kAnsiMaxParameters);
  for (int i = 0; i < count; ++i) {
    if (parameters[i] == kWrapMode) wrap = set;
  }
}

void ConsoleDevice::SelectGraphicRendition() {
  int count = std::min(parameterIndex + 1, kAnsiMaxParameters);
  for (int i = 0; i < count; ++i) {
    uint16_t p = parameters[i];
    switch (p) {
      case 0:
        foreground = 7;
        background = 0;
        bold = blink = reverse = concealed = false;
        break;
      case 1:
        bold = true;
        break;
      case 4:
        break;  // underline exists only on a monochrome screen
      case 5:
        blink = true;
        break;
      case 7:
        reverse = true;
        break;
      case 8:
        concealed = true;
        break;
      default:
        if (p >= 30 && p <= 37) {
          foreground = static_cast<uint8_t>(p - 30);
        } else if (p >= 40 && p <= 47) {
          background = static_cast<uint8_t>(p - 40);
        }
        // Every other code does nothing on its own.
        break;
    }
  }
  RebuildAttribute();
}

void ConsoleDevice::RebuildAttribute() {
  uint8_t fg = kAnsiToAttributeColour[foreground];
  uint8_t bg = kAnsiToAttributeColour[background];
  if (reverse) std::swap(fg, bg);
  uint8_t a = static_cast<uint8_t>(bg << 4);
  if (concealed) {
    a |= bg;  // text in the background colour, without the bold bit that would show it
  } else {
    a |= fg;
    if (bold) a |= kBoldBit;
  }
  if (blink) a |= kBlinkBit;
  attribute = a;
}

}  // namespace pc
