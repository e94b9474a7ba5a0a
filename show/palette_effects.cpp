// The picture's animation: retrace pacing, the palette fades and rotation,
// and the flame sprites. Every DAC register is read and written one at a
// time with its index set first, as the hardware wants it.
#include "platform/hardware.h"
#include "show/palette_tables.h"
#include "show/show.h"

namespace show {

namespace {

constexpr uint16_t kDacReadIndex = 0x3C7;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint8_t kVerticalRetrace = 0x08;
constexpr uint16_t kFrameSegment = 0xA000;

DacColour ReadRegister(uint8_t index) {
  pc::WritePort(kDacReadIndex, index);
  DacColour c;
  c.red = pc::ReadPort(kDacData);
  c.green = pc::ReadPort(kDacData);
  c.blue = pc::ReadPort(kDacData);
  return c;
}

void WriteRegister(uint8_t index, DacColour c) {
  pc::WritePort(kDacWriteIndex, index);
  pc::WritePort(kDacData, c.red);
  pc::WritePort(kDacData, c.green);
  pc::WritePort(kDacData, c.blue);
}

uint8_t TowardTarget(uint8_t value, uint8_t target) { return value != target ? static_cast<uint8_t>(value + 1) : value; }
uint8_t TowardBlack(uint8_t value) { return value != 0 ? static_cast<uint8_t>(value - 1) : value; }

}  // namespace

void WaitRetrace() {
  while (pc::ReadPort(kInputStatus) & kVerticalRetrace) {
  }
  while (!(pc::ReadPort(kInputStatus) & kVerticalRetrace)) {
  }
}

void SetBlackPalette() {
  for (int i = 0; i < kPaletteSize; ++i) WriteRegister(static_cast<uint8_t>(i), DacColour{0, 0, 0});
}

// Components only rise: after the black palette none lies above its target.
void FadeInStep() {
  for (int i = 0; i < kPaletteSize; ++i) {
    DacColour c = ReadRegister(static_cast<uint8_t>(i));
    const DacColour& t = TargetPalette[i];
    WriteRegister(static_cast<uint8_t>(i),
                  DacColour{TowardTarget(c.red, t.red), TowardTarget(c.green, t.green), TowardTarget(c.blue, t.blue)});
  }
}

void FadeOutStep() {
  for (int i = 0; i < kPaletteSize; ++i) {
    DacColour c = ReadRegister(static_cast<uint8_t>(i));
    WriteRegister(static_cast<uint8_t>(i), DacColour{TowardBlack(c.red), TowardBlack(c.green), TowardBlack(c.blue)});
  }
}

// Every colour of 239..254 moves one register down; 239's goes to 254.
void RotatePalette() {
  DacColour kept = ReadRegister(kRotationFirst);
  for (int i = kRotationFirst; i < kRotationLast; ++i)
    WriteRegister(static_cast<uint8_t>(i), ReadRegister(static_cast<uint8_t>(i + 1)));
  WriteRegister(kRotationLast, kept);
}

void DrawFlame(uint8_t site, uint8_t frame) {
  if (site >= kFlameSiteCount || frame >= kFlameFrameCount) return;
  const FlameSite& s = kFlameSites[site];
  uint32_t offset = FlameSiteOffset(s);
  for (int r = 0; r < kFlameRows; ++r)
    pc::CopyToMemory(kFrameSegment, static_cast<uint16_t>(offset + kScreenWidth * r), &FlameFrames[frame][r][s.firstColumn],
                     s.columnCount);
}

}  // namespace show
