// The show's constant tables: the picture's palette and the two flame frames.
#pragma once

#include <array>
#include <cstdint>

namespace show {

// One DAC colour register: three 6-bit components, 0..63 each.
struct DacColour {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

constexpr int kPaletteSize = 256;
constexpr uint8_t kRotationFirst = 239;  // registers 239..254 rotate
constexpr uint8_t kRotationLast = 254;

// The palette the picture is drawn for and the goal of the fade-in.
extern const std::array<DacColour, kPaletteSize> TargetPalette;

constexpr int kFlameFrameCount = 2;   // frame 0 bright, frame 1 dim
constexpr int kFlameRows = 14;
constexpr int kFlameColumns = 11;

// Palette indices, rows top to bottom; 00h is drawn like any other value.
extern const uint8_t FlameFrames[kFlameFrameCount][kFlameRows][kFlameColumns];

// Where each flame sits in the mode 13h frame (320 bytes a row).
struct FlameSite {
  uint8_t firstColumn;   // first frame column copied
  uint8_t columnCount;   // bytes copied per row
  uint16_t screenX;      // left edge on screen
  uint16_t screenY;      // top row on screen
};

constexpr int kFlameSiteCount = 3;
constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;

constexpr FlameSite kFlameSites[kFlameSiteCount] = {
    {6, 5, 0, 57},     // torch at the left edge: only its right five columns show
    {0, 11, 107, 52},  // brazier in the middle
    {0, 11, 226, 34},  // torch high on the right
};

constexpr uint32_t FlameSiteOffset(const FlameSite& site) {
  return static_cast<uint32_t>(kScreenWidth) * site.screenY + site.screenX;
}

}  // namespace show
