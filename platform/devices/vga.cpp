#include "platform/devices/vga.h"

#include "platform/machine.h"

namespace pc {

namespace {

// The 64 colours of the EGA: each 6-bit value is rgbRGB, a primary bit
// worth 42 and a secondary bit worth 21 of the 63 steps of a component.
struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb EgaColour(int i) {
  return Rgb{static_cast<uint8_t>(42 * ((i >> 2) & 1) + 21 * ((i >> 5) & 1)),
             static_cast<uint8_t>(42 * ((i >> 1) & 1) + 21 * ((i >> 4) & 1)),
             static_cast<uint8_t>(42 * (i & 1) + 21 * ((i >> 3) & 1))};
}

struct EgaTable {
  uint8_t rgb[64][3];
  constexpr EgaTable() : rgb{} {
    for (int i = 0; i < 64; ++i) {
      Rgb c = EgaColour(i);
      rgb[i][0] = c.r;
      rgb[i][1] = c.g;
      rgb[i][2] = c.b;
    }
  }
};
constexpr EgaTable kEga;

// The text-mode attribute palette: colour 6 is brown (14h), not dark
// yellow, and 8..15 are the bright set 38h..3Fh.
constexpr uint8_t kTextPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                      0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

constexpr uint8_t kAttrTextModeControl = 0x0C;      // blink, line-graphics characters
constexpr uint8_t kAttrGraphics256ModeControl = 0x41;  // graphics, 8-bit colour
constexpr uint8_t kAttrColourPlaneEnable = 0x12;
constexpr uint8_t kAttrHorizontalPanning = 0x13;
constexpr uint8_t kAttrColourSelect = 0x14;

constexpr uint8_t kModeGraphics256 = 0x13;

// The six component levels of the colour cube in the mode 13h palette.
constexpr uint8_t kCubeLevels[6] = {0, 13, 25, 38, 50, 63};

}  // namespace

Vga::Vga(Machine& m) : machine(m) {
  switch (machine.config.adapter) {
    case Adapter::Vga:
      machine.bus.Attach(0x3C0, 0x3C1, this);
      machine.bus.Attach(0x3C6, 0x3C9, this);
      machine.bus.Attach(0x3DA, 0x3DA, this);
      break;
    case Adapter::Ega:
      machine.bus.Attach(0x3C0, 0x3C1, this);
      machine.bus.Attach(0x3DA, 0x3DA, this);
      refreshHz = kCgaEgaRefreshHz;
      totalLines = 366;
      retraceLines = 2;
      displayStartLine = 10;
      displayEndLine = 360;
      break;
    case Adapter::Cga:
      machine.bus.Attach(0x3D8, 0x3D8, this);
      machine.bus.Attach(0x3DA, 0x3DA, this);
      refreshHz = kCgaEgaRefreshHz;
      totalLines = 262;
      retraceLines = 16;  // the 6845's fixed vertical sync width
      displayStartLine = 38;
      displayEndLine = 238;
      break;
    case Adapter::Mda:
      break;
  }
  ResetForModeSet(3);
}

bool Vga::HasAttributeController() const {
  return machine.config.adapter == Adapter::Vga || machine.config.adapter == Adapter::Ega;
}

// --- ports ----------------------------------------------------------------

uint8_t Vga::ReadPort(uint16_t port) {
  const bool vga = machine.config.adapter == Adapter::Vga;
  switch (port) {
    case 0x3DA:
      return ReadStatus();
    case 0x3C0:
      return vga ? attrIndex : 0xFF;
    case 0x3C1:
      if (!vga) return 0xFF;
      return (attrIndex & 0x1F) < sizeof attr ? attr[attrIndex & 0x1F] : 0x00;
    case 0x3C6:
      return pixelMask;
    case 0x3C7:
      return dacReading ? 0x03 : 0x00;
    case 0x3C8:
      return dacWriteIndex;
    case 0x3C9: {
      uint8_t v = dac[dacReadIndex * 3 + dacReadComponent];
      if (++dacReadComponent == 3) {
        dacReadComponent = 0;
        ++dacReadIndex;  // wraps from 255 to 0
      }
      return v;
    }
    default:
      return 0xFF;  // 3D8h is write-only
  }
}

void Vga::WritePort(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x3C0:
      WriteAttribute(value);
      break;
    case 0x3C6:
      pixelMask = value;
      break;
    case 0x3C7:
      dacReadIndex = value;
      dacReadComponent = 0;
      dacReading = true;
      break;
    case 0x3C8:
      dacWriteIndex = value;
      dacWriteComponent = 0;
      dacReading = false;
      break;
    case 0x3C9:
      dac[dacWriteIndex * 3 + dacWriteComponent] = value & 0x3F;
      if (++dacWriteComponent == 3) {
        dacWriteComponent = 0;
        ++dacWriteIndex;
      }
      break;
    case 0x3D8:
      cgaMode = value;
      break;
    default:
      break;  // 3C1h and 3DAh take no writes here
  }
}

void Vga::WriteAttribute(uint8_t value) {
  if (!attrDataNext) {
    attrIndex = value & 0x3F;
  } else if ((attrIndex & 0x1F) < sizeof attr) {
    attr[attrIndex & 0x1F] = value;
  }
  attrDataNext = !attrDataNext;
}

uint8_t Vga::ReadStatus() {
  attrDataNext = false;
  // Back to back with the previous status read: the program is spinning on
  // this port, so jump to the moment the answer changes. Events and
  // interrupts that fall due on the way run at their own times.
  if (machine.portAccessCount == lastStatusRead + 1) machine.AdvanceTo(NextStatusChange(machine.now));
  lastStatusRead = machine.portAccessCount;
  return StatusAt(machine.now);
}

// --- frame timing ---------------------------------------------------------
// Time is counted in ticks; t * refreshHz / kPitInputHz is the frame, the
// remainder the position within it. Exact integers, so no drift over hours.

uint64_t Vga::FrameAt(Ticks t) const { return t * refreshHz / kPitInputHz; }

uint32_t Vga::LineAt(Ticks t) const {
  uint64_t phase = t * refreshHz % kPitInputHz;
  return static_cast<uint32_t>(phase * totalLines / kPitInputHz);
}

Ticks Vga::LineStart(uint64_t frame, uint32_t line) const {
  // The first tick whose phase reaches line: phase >= line * P / lines.
  uint64_t phase = (static_cast<uint64_t>(line) * kPitInputHz + totalLines - 1) / totalLines;
  uint64_t scaled = frame * kPitInputHz + phase;
  return (scaled + refreshHz - 1) / refreshHz;
}

bool Vga::InRetrace(Ticks t) const { return LineAt(t) < retraceLines; }

bool Vga::InDisplayBlanking(Ticks t) const {
  uint32_t line = LineAt(t);
  return line < displayStartLine || line >= displayEndLine;
}

uint8_t Vga::StatusAt(Ticks t) const {
  uint8_t s = 0;
  if (InRetrace(t)) s |= kStatusVerticalRetrace;
  if (InDisplayBlanking(t)) s |= kStatusDisplayDisabled;
  return s;
}

Ticks Vga::NextRetraceChange(Ticks t) const {
  uint64_t frame = FrameAt(t);
  Ticks end = LineStart(frame, retraceLines);
  if (end > t) return end;
  return LineStart(frame + 1, 0);
}

Ticks Vga::NextStatusChange(Ticks t) const {
  uint64_t frame = FrameAt(t);
  for (uint32_t line : {retraceLines, displayStartLine, displayEndLine}) {
    Ticks at = LineStart(frame, line);
    if (at > t) return at;
  }
  return LineStart(frame + 1, 0);
}

// --- picture state --------------------------------------------------------

bool Vga::DisplayEnabled() const {
  switch (machine.config.adapter) {
    case Adapter::Vga:
    case Adapter::Ega:
      return attrIndex & kAttrPaletteAddressSource;
    case Adapter::Cga:
      return cgaMode & kCgaModeVideoEnable;
    case Adapter::Mda:
      break;
  }
  return true;
}

bool Vga::BlinkEnabled() const {
  if (HasAttributeController()) return attr[kAttrModeControl] & kAttrModeBlink;
  if (machine.config.adapter == Adapter::Cga) return cgaMode & kCgaModeBlink;
  return true;
}

void Vga::SetBlinkEnabled(bool on) {
  if (HasAttributeController()) {
    attr[kAttrModeControl] = on ? attr[kAttrModeControl] | kAttrModeBlink
                                : attr[kAttrModeControl] & static_cast<uint8_t>(~kAttrModeBlink);
  } else if (machine.config.adapter == Adapter::Cga) {
    cgaMode = on ? cgaMode | kCgaModeBlink : cgaMode & static_cast<uint8_t>(~kCgaModeBlink);
  }
}

const uint8_t* Vga::Dac() const { return dac; }

const uint8_t* Vga::TextColourRgb(uint8_t colour) const {
  colour &= 0x0F;
  switch (machine.config.adapter) {
    case Adapter::Vga:
      return dac + 3 * ((attr[colour] & 0x3F) | ((attr[kAttrColourSelect] & 0x0C) << 4));
    case Adapter::Ega:
      return kEga.rgb[attr[colour] & 0x3F];
    default:
      return kEga.rgb[kTextPalette[colour]];
  }
}

void Vga::LoadDefaultDac(uint8_t mode) {
  // The CGA and EGA have no DAC; the array stays as it is and nothing reads it.
  if (machine.config.adapter != Adapter::Vga) return;
  if ((mode & 0x7F) != kModeGraphics256) {
    // Text: the 64 EGA colours, which the attribute palette picks 16 of,
    // repeated over the whole DAC.
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) dac[3 * i + c] = kEga.rgb[i & 63][c];
    return;
  }
  // 320x200x256: the 16 text colours, a 16-step grey ramp, a 6x6x6 colour
  // cube, then black.
  int i = 0;
  for (; i < 16; ++i)
    for (int c = 0; c < 3; ++c) dac[3 * i + c] = kEga.rgb[kTextPalette[i]][c];
  for (int k = 0; k < 16; ++k, ++i)
    for (int c = 0; c < 3; ++c) dac[3 * i + c] = static_cast<uint8_t>((k * 63 * 2 + 15) / 30);
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b, ++i) {
        dac[3 * i] = kCubeLevels[r];
        dac[3 * i + 1] = kCubeLevels[g];
        dac[3 * i + 2] = kCubeLevels[b];
      }
  for (; i < 256; ++i) dac[3 * i] = dac[3 * i + 1] = dac[3 * i + 2] = 0;
}

void Vga::ResetForModeSet(uint8_t mode) {
  const bool graphics = (mode & 0x7F) == kModeGraphics256;
  attrDataNext = false;
  attrIndex = kAttrPaletteAddressSource;
  for (int i = 0; i < 16; ++i) attr[i] = graphics ? static_cast<uint8_t>(i) : kTextPalette[i];
  attr[kAttrModeControl] = graphics ? kAttrGraphics256ModeControl : kAttrTextModeControl;
  attr[0x11] = 0x00;  // overscan: black
  attr[kAttrColourPlaneEnable] = 0x0F;
  attr[kAttrHorizontalPanning] = graphics ? 0x00 : 0x08;
  attr[kAttrColourSelect] = 0x00;
  cgaMode = kCgaModeText80;
  // A machine set up for bright backgrounds starts every mode with blinking
  // off, as a BIOS configured that way would.
  if (!graphics && machine.config.iceColours) SetBlinkEnabled(false);
  dacWriteIndex = dacReadIndex = 0;
  dacWriteComponent = dacReadComponent = 0;
  dacReading = false;
  pixelMask = 0xFF;
}

}  // namespace pc
