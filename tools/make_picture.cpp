// Paints the show's picture: a night scene of a stone keep under a deep
// blue sky with a large moon, three fires in dark niches and the title in
// glowing letters. Writes 64000 bytes, one palette index a pixel, rows top
// to bottom. Usage: make_picture OUT.raw
//
// The palette is fixed (show/palette_tables.cpp); every shade is an index
// into one of its ramps, dithered where two ramp steps meet so that the
// bands do not show.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "show/palette_tables.h"

namespace {

constexpr int kWidth = show::kScreenWidth;
constexpr int kHeight = show::kScreenHeight;

// Palette ramps, first and last index, brightest end first where it matters.
constexpr int kGreyBlack = 0, kGreyWhite = 31;        // black .. white
constexpr int kSkyLight = 32, kSkyBlack = 62;         // horizon blue .. black
constexpr int kRedDark = 97, kRedBright = 110;        // dark .. bright red
constexpr int kGreenBright = 128, kGreenBlack = 159;  // green .. black
constexpr int kOrangeBright = 160, kOrangeBlack = 191;
constexpr int kStoneLit = 194, kStoneBlack = 222;     // lavender .. violet .. black
constexpr int kBrownLight = 224, kBrownDark = 238;
constexpr int kGlowFirst = 240, kGlowLast = 254;      // the rotating reds
constexpr int kWhite = 255;
constexpr int kNicheGrey = 5, kNicheGreyLight = 6;    // what the flame frames are drawn over

std::vector<uint8_t> pixels(kWidth * kHeight, kSkyBlack);

void Set(int x, int y, int index) {
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
  pixels[y * kWidth + x] = static_cast<uint8_t>(index);
}
int Get(int x, int y) { return pixels[std::clamp(y, 0, kHeight - 1) * kWidth + std::clamp(x, 0, kWidth - 1)]; }

// Ordered dithering: a fractional ramp position becomes one of the two
// neighbouring indices, in a 4x4 pattern.
double Bayer(int x, int y) {
  static const int kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return (kMatrix[y & 3][x & 3] + 0.5) / 16.0;
}
int Dither(double position, int x, int y, int lo, int hi) {
  int i = static_cast<int>(std::floor(position + Bayer(x, y) - 0.5 + 0.5));
  return std::clamp(i, std::min(lo, hi), std::max(lo, hi));
}

uint32_t noiseState = 7;
double Noise() {  // deterministic, 0..1
  noiseState = noiseState * 1103515245u + 12345u;
  return ((noiseState >> 8) & 0xFFFF) / 65535.0;
}
// Smooth value noise for textures.
double Hash(int x, int y) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}
double SmoothNoise(double x, double y) {
  int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  double fx = x - xi, fy = y - yi;
  auto s = [](double t) { return t * t * (3 - 2 * t); };
  double a = Hash(xi, yi), b = Hash(xi + 1, yi), c = Hash(xi, yi + 1), d = Hash(xi + 1, yi + 1);
  return (a + (b - a) * s(fx)) + ((c + (d - c) * s(fx)) - (a + (b - a) * s(fx))) * s(fy);
}

constexpr int kHorizon = 150;
constexpr double kMoonX = 168, kMoonY = 44, kMoonRadius = 24;

void PaintSky() {
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double t = std::min(1.0, static_cast<double>(y) / kHorizon);
      double position = kSkyBlack - std::pow(t, 0.8) * (kSkyBlack - kSkyLight);
      // The moon lights the sky around it.
      double d = std::hypot(x - kMoonX, (y - kMoonY) * 1.1);
      if (d > kMoonRadius) position -= 14.0 * std::exp(-(d - kMoonRadius) / 22.0);
      // A few thin clouds, a little lighter.
      double cloud = SmoothNoise(x / 38.0, y / 7.0) * SmoothNoise(x / 13.0 + 5, y / 4.0);
      if (y > 60 && y < 120) position -= std::max(0.0, cloud - 0.35) * 10.0;
      Set(x, y, Dither(std::max(position, static_cast<double>(kSkyLight)), x, y, kSkyLight, kSkyBlack));
    }
}

void PaintStars() {
  for (int i = 0; i < 170; ++i) {
    int x = static_cast<int>(Noise() * kWidth), y = static_cast<int>(std::pow(Noise(), 1.6) * (kHorizon - 30));
    if (std::hypot(x - kMoonX, y - kMoonY) < kMoonRadius + 16) continue;
    double b = Noise();
    if (b > 0.97) {
      Set(x, y, kWhite);
      Set(x - 1, y, 24);
      Set(x + 1, y, 24);
      Set(x, y - 1, 24);
      Set(x, y + 1, 24);
    } else if (b > 0.9) {
      Set(x, y, 82 + static_cast<int>(Noise() * 2));  // a cyan-blue accent star
    } else {
      Set(x, y, kGreyBlack + 12 + static_cast<int>(b * 16));
    }
  }
}

void PaintMoon() {
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double dx = (x - kMoonX) / kMoonRadius, dy = (y - kMoonY) / kMoonRadius;
      double r2 = dx * dx + dy * dy;
      if (r2 > 1.0) continue;
      double dz = std::sqrt(1.0 - r2);
      // Light from the upper left, a soft terminator on the right.
      double light = std::max(0.0, -0.55 * dx - 0.35 * dy + 0.75 * dz);
      double shade = 9 + light * 22;
      // Maria and craters: darker patches of smooth noise.
      double mare = SmoothNoise(x / 7.0 + 3, y / 7.0 + 1);
      if (mare > 0.62) shade -= (mare - 0.62) * 16;
      double crater = SmoothNoise(x / 2.5, y / 2.5);
      if (crater > 0.86) shade -= 3;
      Set(x, y, Dither(std::clamp(shade, 2.0, 31.0), x, y, kGreyBlack, kGreyWhite));
    }
}

// Stone: violet in moonlight, mortar lines, a little texture. `lit` is
// 0 (dark) .. 1 (facing the moon).
void PaintStone(int x0, int y0, int x1, int y1, double lit) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      double position = kStoneBlack - 3 - lit * 11;
      bool mortarRow = (y - y0) % 7 == 6;
      bool mortarColumn = ((x - x0) + (((y - y0) / 7) % 2) * 7) % 14 == 13;
      if (mortarRow || mortarColumn) position += 4;
      position += (SmoothNoise(x / 3.0, y / 3.0) - 0.5) * 3;
      Set(x, y, Dither(position, x, y, kStoneLit, kStoneBlack));
    }
}

void Battlements(int x0, int x1, int top, double lit) {
  for (int x = x0; x <= x1; x += 8) PaintStone(x, top - 5, std::min(x + 4, x1), top - 1, lit);
}

// A dark window, arched at the top; lit ones glow orange.
void Window(int cx, int top, int w, int h, bool lit) {
  for (int y = top; y < top + h; ++y)
    for (int x = cx - w / 2; x <= cx + w / 2; ++x) {
      double dx = (x - cx) / (w / 2.0 + 0.5);
      if (y < top + w / 2 && std::hypot(dx, (top + w / 2.0 - y) / (w / 2.0 + 0.5)) > 1.0) continue;
      if (lit) Set(x, y, Dither(kOrangeBright + 6 + (y - top) * 8.0 / h, x, y, kOrangeBright, kOrangeBlack));
      else Set(x, y, kStoneBlack);
    }
}

// The dark niche, bracket and orange halo that a flame site sits in.
void FireNiche(const show::FlameSite& site) {
  int x0 = site.screenX, y0 = site.screenY;
  int x1 = site.screenX + site.columnCount - 1, y1 = y0 + show::kFlameRows - 1;
  double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0;
  // Halo: the stone around the fire takes the firelight.
  for (int y = y0 - 22; y <= y1 + 22; ++y)
    for (int x = x0 - 24; x <= x1 + 24; ++x) {
      double d = std::hypot((x - cx) / 1.2, y - cy);
      if (d > 22 || Get(x, y) < kStoneLit || Get(x, y) > kStoneBlack) continue;
      double position = kOrangeBright + 7 + d * 0.8 + (SmoothNoise(x / 2.0, y / 2.0) - 0.5) * 2;
      if (d > 16 && Bayer(x, y) < (d - 16) / 6.0) continue;  // dither into the stone
      Set(x, y, Dither(position, x, y, kOrangeBright, kOrangeBlack));
    }
  // Niche of dark greys behind the sprite, one pixel wider.
  for (int y = y0 - 2; y <= y1 + 1; ++y)
    for (int x = x0 - 2; x <= x1 + 2; ++x) Set(x, y, ((x + y) & 1) ? kNicheGrey : kNicheGreyLight);
  // Bracket of browns under it.
  for (int y = y1 + 2; y <= y1 + 4; ++y)
    for (int x = x0 - 1 + (y - y1 - 2); x <= x1 + 1 - (y - y1 - 2); ++x) Set(x, y, kBrownLight + 4 + (y - y1) * 2);
}

void PaintKeep() {
  // The left curtain wall, facing the moon.
  PaintStone(0, 48, 72, kHorizon + 10, 0.55);
  Battlements(0, 72, 48, 0.6);
  // The middle hall with its tall gable.
  PaintStone(84, 40, 152, kHorizon + 12, 0.8);
  Battlements(84, 152, 40, 0.85);
  for (int y = 14; y < 40; ++y) {
    int half = (y - 14) * 34 / 26;
    PaintStone(118 - half, y, 118 + half, y, 0.7 - (y - 14) / 80.0);
  }
  Window(118, 22, 9, 14, false);
  // Balcony that carries the brazier.
  for (int x = 96; x <= 128; ++x)
    for (int y = 67; y <= 70; ++y) Set(x, y, kStoneLit + (y - 67) * 3 + 2);
  Window(96, 84, 9, 18, true);
  Window(140, 84, 9, 18, false);
  Window(118, 96, 13, 26, true);
  // A door of old wood.
  for (int y = 124; y <= kHorizon + 12; ++y)
    for (int x = 108; x <= 128; ++x) {
      double dx = (x - 118) / 10.5;
      if (y < 134 && std::hypot(dx, (134 - y) / 10.5) > 1.0) continue;
      int plank = ((x - 108) % 5 == 4) ? 4 : 0;
      Set(x, y, Dither(kBrownLight + 6 + plank + (SmoothNoise(x / 1.5, y / 6.0) - 0.5) * 4, x, y, kBrownLight, kBrownDark));
    }
  // The tall tower on the right, its side away from the moon.
  PaintStone(208, 18, 254, kHorizon + 8, 0.35);
  PaintStone(208, 18, 216, kHorizon + 8, 0.6);
  for (int y = 0; y < 18; ++y) {
    int half = 4 + y * 26 / 18;
    for (int x = 231 - half; x <= 231 + half; ++x)
      Set(x, y, Dither(kStoneBlack - 4 - (x < 231 ? 10 : 3) + (y % 4 == 3 ? 2 : 0), x, y, kStoneLit, kStoneBlack));
  }
  Window(231, 70, 7, 12, true);
  Window(231, 100, 7, 12, false);
  // A low wall to the right edge.
  PaintStone(254, 96, 319, kHorizon + 8, 0.3);
  Battlements(254, 319, 96, 0.35);
  // Ivy climbing the left wall in clumps.
  for (int y = 70; y <= kHorizon + 8; ++y)
    for (int x = 8; x <= 70; ++x) {
      double reach = 1.0 - (kHorizon + 8 - y) / (60.0 + 25 * SmoothNoise(x / 9.0, 3.0));
      double leaf = SmoothNoise(x / 3.0, y / 3.0) * 0.6 + SmoothNoise(x / 11.0, y / 11.0) * 0.6;
      if (leaf * reach > 0.42 && x > 14 && x < 66)
        Set(x, y, Dither(kGreenBright + 18 + (1.0 - leaf) * 14, x, y, kGreenBright, kGreenBlack));
    }
}

void PaintGround() {
  for (int x = 0; x < kWidth; ++x) {
    int top = kHorizon + 6 + static_cast<int>(4 * std::sin(x / 23.0) + 3 * std::sin(x / 9.0 + 1));
    for (int y = top; y < kHeight; ++y) {
      double depth = (y - top) / 40.0;
      double position = kGreenBright + 17 + depth * 12 + (SmoothNoise(x / 4.0, y / 2.0) - 0.5) * 5;
      // The path to the door.
      double pathHalf = 8 + (y - kHorizon) * 0.9;
      if (std::fabs(x - 118) < pathHalf && y > kHorizon + 10) {
        Set(x, y, Dither(kBrownLight + 5 + depth * 6 + (SmoothNoise(x / 3.0, y / 3.0) - 0.5) * 3, x, y, kBrownLight, kBrownDark));
        continue;
      }
      Set(x, y, Dither(position, x, y, kGreenBright, kGreenBlack));
    }
  }
}

// 5x7 letters for the title.
const char* Glyph(char c) {
  switch (c) {
    case 'N': return "10001" "11001" "10101" "10011" "10001" "10001" "10001";
    case 'O': return "01110" "10001" "10001" "10001" "10001" "10001" "01110";
    case 'C': return "01111" "10000" "10000" "10000" "10000" "10000" "01111";
    case 'T': return "11111" "00100" "00100" "00100" "00100" "00100" "00100";
    case 'I': return "01110" "00100" "00100" "00100" "00100" "00100" "01110";
    case 'V': return "10001" "10001" "10001" "10001" "01010" "01010" "00100";
    case 'A': return "01110" "10001" "10001" "11111" "10001" "10001" "10001";
    case 'E': return "11111" "10000" "10000" "11110" "10000" "10000" "11111";
    default: return "00000" "00000" "00000" "00000" "00000" "00000" "00000";
  }
}

// The title in glowing letters: the rotating reds run in diagonal bands,
// so that the rotation reads as light flowing through the letters.
void PaintTitle() {
  const char* title = "NOCTIVANE";
  const int scale = 3, advance = 6 * scale, top = 174;
  int width = 9 * advance - scale;
  int left = (kWidth - width) / 2;
  auto inLetter = [&](int x, int y) {
    if (y < top || y >= top + 7 * scale || x < left || x >= left + width) return false;
    int k = (x - left) / advance, col = ((x - left) % advance) / scale, row = (y - top) / scale;
    return col < 5 && Glyph(title[k])[row * 5 + col] == '1';
  };
  // A dark red shadow one step down and right, then the letters.
  for (int y = top - 2; y < top + 7 * scale + 3; ++y)
    for (int x = left - 2; x < left + width + 3; ++x) {
      if (inLetter(x, y)) continue;
      if (inLetter(x - 1, y - 1) || inLetter(x - 2, y - 2)) Set(x, y, kRedDark + 1);
    }
  const int bands = kGlowLast - kGlowFirst + 1;
  for (int y = top; y < top + 7 * scale; ++y)
    for (int x = left; x < left + width; ++x)
      if (inLetter(x, y)) Set(x, y, kGlowFirst + ((x + (y - top) * 2) / 3) % bands);
  // Embers drifting up from the brazier, also in the rotating reds.
  for (int i = 0; i < 14; ++i) {
    int x = 104 + static_cast<int>(Noise() * 26), y = 30 + static_cast<int>(Noise() * 20);
    if (Get(x, y) >= kSkyLight && Get(x, y) <= kSkyBlack) Set(x, y, kGlowFirst + static_cast<int>(Noise() * bands));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_picture OUT.raw\n");
    return 2;
  }
  PaintSky();
  PaintStars();
  PaintMoon();
  PaintKeep();
  PaintGround();
  for (const show::FlameSite& site : show::kFlameSites) FireNiche(site);
  PaintTitle();
  // Show the flames' first frame in place, so that the picture looks right
  // even before the show draws over the sites.
  for (const show::FlameSite& site : show::kFlameSites)
    for (int r = 0; r < show::kFlameRows; ++r)
      for (int c = 0; c < site.columnCount; ++c) Set(site.screenX + c, site.screenY + r, show::FlameFrames[0][r][site.firstColumn + c]);
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  if (!out) {
    std::fprintf(stderr, "make_picture: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
