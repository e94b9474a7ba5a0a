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
      // Thin drifting clouds, lit from below by the moon where they pass it.
      double cloud = SmoothNoise(x / 38.0, y / 7.0) * SmoothNoise(x / 13.0 + 5, y / 4.0);
      if (y > 56 && y < 124) position -= std::max(0.0, cloud - 0.33) * 12.0 * (1.0 + 1.5 * std::exp(-d / 40.0));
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

// --- stone -------------------------------------------------------------------
// The masonry is laid once for the whole picture, so that courses line up
// from wall to wall: courses of 5 to 8 rows, blocks of 8 to 17 columns, each
// course's joints shifted at random. Every stone pixel remembers its shade
// (a position in the stone ramp) so that the firelight can tint it later.
std::vector<int> courseOf(kHeight), rowInCourse(kHeight), courseHeight(kHeight);
std::vector<int> blockOf(kWidth * kHeight), columnInBlock(kWidth * kHeight);
std::vector<double> stoneShade(kWidth * kHeight, -1.0);  // -1: not stone

void LayMasonry() {
  int course = 0, row = 0, height = 6;
  for (int y = 0; y < kHeight; ++y) {
    if (row == height) {
      ++course;
      row = 0;
      height = 5 + static_cast<int>(Hash(course, 11) * 4);
    }
    courseOf[y] = course;
    rowInCourse[y] = row++;
    courseHeight[y] = height;
  }
  for (int c = 0; c <= course; ++c) {
    int x = -static_cast<int>(Hash(c, 3) * 14), block = 0, width = 12;
    int next = x + width;
    for (int px = 0; px < kWidth; ++px) {
      while (px >= next) {
        x = next;
        ++block;
        width = 8 + static_cast<int>(Hash(c * 64 + block, 5) * 10);
        next = x + width;
      }
      for (int y = 0; y < kHeight; ++y)
        if (courseOf[y] == c) {
          blockOf[y * kWidth + px] = c * 64 + block;
          columnInBlock[y * kWidth + px] = px - x;
        }
    }
  }
}

// How far into the stone ramp (larger is darker) one pixel of wall sits.
// `lit` 0..1 is how much the face takes the moonlight; `rim` is the extra
// light of an edge that catches it directly.
double StoneAt(int x, int y, double lit, double rim) {
  int i = y * kWidth + x;
  double position = 218.0 - lit * 5.0;
  position += (Hash(blockOf[i], 17) - 0.5) * 3.0;  // no two stones alike
  bool mortarRow = rowInCourse[y] == courseHeight[y] - 1;
  bool mortarColumn = columnInBlock[i] == 0;
  // Weathered mortar: the joints come and go.
  if ((mortarRow || mortarColumn) && SmoothNoise(x / 2.0 + 40, y / 2.0) > 0.22) position += 2.6;
  else if (rowInCourse[y] == 0) position -= 0.8 + lit;  // the top of a stone catches the light
  position += (SmoothNoise(x / 9.0, y / 9.0) - 0.5) * 3.2;  // blotches
  double streak = SmoothNoise(x / 1.3 + 7, y / 26.0);       // rain streaks
  if (streak > 0.7) position += (streak - 0.7) * 7.0;
  position += (Hash(x + 1000, y) - 0.5) * 1.2;  // grain
  if (y > kHorizon - 24) position += (y - (kHorizon - 24)) / 9.0;  // damp near the ground
  position -= rim;
  return std::clamp(position, static_cast<double>(kStoneLit), static_cast<double>(kStoneBlack));
}

void SetStone(int x, int y, double position) {
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
  stoneShade[y * kWidth + x] = position;
  Set(x, y, Dither(position, x, y, kStoneLit, kStoneBlack));
}

// A rectangle of wall. The rims are how strongly the left, right and top
// edges catch the moon, fading over the first four columns or rows.
void PaintWall(int x0, int y0, int x1, int y1, double lit, double rimLeft, double rimRight, double rimTop) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      auto fade = [](int d) { return d < 4 ? (4 - d) / 4.0 : 0.0; };
      double rim = rimLeft * fade(x - x0) + rimRight * fade(x1 - x) + rimTop * fade(y - y0);
      SetStone(x, y, StoneAt(x, y, lit, rim * 9.0));
    }
}

void Battlements(int x0, int x1, int top, double lit, double rimRight) {
  for (int x = x0; x <= x1; x += 8) PaintWall(x, top - 5, std::min(x + 4, x1), top - 1, lit, 0.2, rimRight, 1.0);
}

// A roof of slates between two sloping edges: rows of small overlapping
// tiles, the side towards the moon lighter.
void PaintRoof(int apexX, int apexY, int baseY, int halfBase, bool litLeft) {
  for (int y = apexY; y < baseY; ++y) {
    int half = (y - apexY) * halfBase / std::max(1, baseY - apexY);
    for (int x = apexX - half; x <= apexX + half; ++x) {
      bool litSide = (x < apexX) == litLeft;
      double position = litSide ? 209.5 : 217.5;
      int row = (y - apexY) / 3;
      int tile = (x + (row % 2) * 2) % 5;
      if ((y - apexY) % 3 == 2) position += 2.5;  // the shadow under a row of slates
      else if (tile == 0) position += 1.5;
      position += (SmoothNoise(x / 6.0, y / 4.0) - 0.5) * 3.0 + (Hash(x, y + 300) - 0.5);
      int edge = litLeft ? x - (apexX - half) : (apexX + half) - x;
      if (edge < 2) position -= (2 - edge) * 5.0;  // the moonlit eave
      SetStone(x, y, std::clamp(position, static_cast<double>(kStoneLit), static_cast<double>(kStoneBlack)));
    }
  }
}

// An arched window in a frame of lighter stones; lit ones glow orange
// behind a dark mullion and transom, dark ones are deep shadow.
void Window(int cx, int top, int w, int h, bool lit) {
  double r = w / 2.0 + 0.5;
  auto inside = [&](int x, int y, double grow) {
    double dx = (x - cx) / (r + grow);
    if (std::fabs(x - cx) > w / 2 + grow) return false;
    if (y > top + h - 1 + grow || y < top - grow) return false;
    if (y < top + w / 2) return std::hypot(dx, (top + w / 2.0 - y) / (r + grow)) <= 1.0;
    return true;
  };
  for (int y = top - 3; y < top + h + 3; ++y)
    for (int x = cx - w / 2 - 3; x <= cx + w / 2 + 3; ++x) {
      if (inside(x, y, 0)) {
        bool bar = lit && (x == cx || y == top + h / 2);
        if (bar) Set(x, y, kBrownDark - 1);
        else if (lit) Set(x, y, Dither(kOrangeBright + 3 + (y - top) * 9.0 / h + (x > cx ? 2 : 0), x, y, kOrangeBright, kOrangeBlack));
        else Set(x, y, Dither(kStoneBlack - 1.5 + (y - top) * 1.0 / h, x, y, kStoneLit, kStoneBlack));
      } else if (inside(x, y, 2)) {
        // The frame: lit from the moon's side, a dark sill shadow below.
        double position = stoneShade[y * kWidth + x] >= 0 ? stoneShade[y * kWidth + x] : 214.0;
        position -= 1.5;
        if (y >= top + h) position = 209 + (y - top - h) * 2.5;  // the sill
        SetStone(x, y, std::clamp(position, static_cast<double>(kStoneLit), static_cast<double>(kStoneBlack)));
      }
    }
}

// The alcove a flame site sits in: an arched recess of the dark greys the
// flame frames are drawn over, a ring of arch stones, a ledge below; then
// the firelight on the stone around it, fading out through the dither.
void FireNiche(const show::FlameSite& site, bool leftEdge) {
  int x0 = leftEdge ? site.screenX - 6 : site.screenX;  // the left torch's frame is cut by the screen edge
  int x1 = site.screenX + site.columnCount - 1, y0 = site.screenY;
  int y1 = y0 + show::kFlameRows - 1;
  double cx = (x0 + x1) / 2.0, halfW = (x1 - x0) / 2.0 + 2.5;
  double archY = y0 - 1;  // centre of the arch
  // Firelight first, so that the alcove's own stones are drawn over it.
  double fy = y0 + 6;
  for (int y = y0 - 34; y <= y1 + 30; ++y)
    for (int x = static_cast<int>(cx) - 40; x <= static_cast<int>(cx) + 40; ++x) {
      if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
      double stone = stoneShade[y * kWidth + x];
      if (stone < 0) continue;
      double d = std::hypot((x - cx) / 1.15, y - fy);
      const double radius = 28;
      if (d > radius) continue;
      // The light falls off with distance: dense and warm near the fire,
      // dithered out into the moonlit stone further away.
      if (0.5 * Bayer(x, y) + 0.5 * Hash(x + 3000, y) > 1.5 * (1.0 - d / radius)) continue;
      // The joints and streaks of the stone show through the light.
      double position = kOrangeBright + 8 + d * 0.6 + (stone - 216) * 1.0;
      Set(x, y, Dither(std::clamp(position, kOrangeBright + 6.0, kOrangeBlack - 3.0), x, y, kOrangeBright, kOrangeBlack));
    }
  // Arch stones and jambs: a ring two pixels wide, lit by the fire inside.
  for (int y = y0 - static_cast<int>(halfW) - 4; y <= y1 + 4; ++y)
    for (int x = x0 - 5; x <= x1 + 5; ++x) {
      double dx = x - cx, dy = y - archY;
      bool inArch = y < archY ? std::hypot(dx, dy) <= halfW : std::fabs(dx) <= halfW;
      bool inRing = y < archY ? std::hypot(dx, dy) <= halfW + 2.5 : std::fabs(dx) <= halfW + 2.5;
      if (y > y1 + 1) {
        // The ledge: a lighter top edge, its front in shadow.
        if (std::fabs(dx) <= halfW + 4) Set(x, y, y == y1 + 2 ? kOrangeBright + 10 : y <= y1 + 3 ? 226 + (y - y1) : kBrownDark - 1);
        continue;
      }
      if (inArch) {
        // Deeper at the top of the recess; the greys of the frames below.
        double position = y < y0 ? 2.5 + (y - (archY - halfW)) * 0.5 : kNicheGrey + ((x + y) & 1);
        Set(x, y, static_cast<int>(std::clamp(position, 1.0, static_cast<double>(kNicheGreyLight))));
      } else if (inRing) {
        double angle = std::atan2(dy, dx);
        bool joint = y < archY ? std::fmod(angle + 10.0, 0.5) < 0.12 : (y - y0) % 5 == 4;
        Set(x, y, joint ? kOrangeBlack - 6 : Dither(kOrangeBright + 8 + (y < y0 ? 0 : 3) + (Hash(x, y) - 0.5) * 2, x, y, kOrangeBright, kOrangeBlack));
      }
    }
}

void PaintKeep() {
  LayMasonry();
  // The left curtain wall, its end towards the moon.
  PaintWall(0, 48, 72, kHorizon + 10, 0.3, 0, 0.8, 0.7);
  Battlements(0, 72, 48, 0.35, 0.6);
  // The middle hall with its tall gable, its right side in full moonlight.
  PaintWall(84, 40, 152, kHorizon + 12, 0.45, 0, 1.3, 0.3);
  PaintRoof(118, 12, 39, 36, false);
  // The eave: a moulding in moonlight with its shadow under it.
  for (int x = 82; x <= 154; ++x) {
    SetStone(x, 39, x > 118 ? 203.0 : 208.0);
    SetStone(x, 40, 219.0);
  }
  Window(118, 23, 7, 11, false);
  // A balcony on two corbels carries the brazier.
  for (int x = 98; x <= 126; ++x)
    for (int y = 68; y <= 71; ++y) SetStone(x, y, y == 68 ? 203.0 : 209.0 + (y - 68) * 3);
  for (int k : {100, 124})
    for (int y = 72; y <= 77; ++y)
      for (int x = k - (77 - y) / 2; x <= k + (77 - y) / 2; ++x) SetStone(x, y, 213.0 + (y - 72));
  Window(96, 84, 9, 18, true);
  Window(140, 84, 9, 18, false);
  Window(118, 96, 13, 24, true);
  // A door of old wood under an arch, with iron bands.
  for (int y = 121; y <= kHorizon + 12; ++y)
    for (int x = 105; x <= 131; ++x) {
      double dx = (x - 118) / 13.5;
      if (y < 134 && std::hypot(dx, (134 - y) / 13.5) > 1.0) continue;
      bool frame = x < 108 || x > 128 || (y < 134 && std::hypot((x - 118) / 10.5, (134 - y) / 10.5) > 1.0);
      if (frame) {
        SetStone(x, y, x > 128 ? 207.0 : 213.0);
        continue;
      }
      int plank = ((x - 108) % 5 == 4) ? 4 : 0;
      double position = kBrownLight + 6 + plank + (SmoothNoise(x / 1.5, y / 6.0) - 0.5) * 4 + (y - 124) * 0.12;
      if (y == 138 || y == 152) Set(x, y, 6 + (x == 112 || x == 124 ? 3 : 0));  // bands and their nails
      else Set(x, y, Dither(position, x, y, kBrownLight, kBrownDark));
    }
  // The tall tower on the right, its left side towards the moon.
  PaintWall(208, 18, 254, kHorizon + 8, 0.2, 1.4, 0, 0.5);
  PaintRoof(231, -6, 18, 28, true);
  Window(231, 70, 7, 12, true);
  Window(231, 100, 7, 12, false);
  // Arrow slits.
  for (int y = 124; y < 136; ++y) Set(231, y, kStoneBlack);
  // A low wall to the right edge, in the tower's shadow.
  PaintWall(255, 96, 319, kHorizon + 8, 0.1, 0, 0, 0.7);
  for (int x = 255; x <= 319; x += 8) PaintWall(x, 91, std::min(x + 4, 319), 95, 0.15, 0.1, 0.2, 0.45);
}

void PaintIvy() {
  // Ivy climbing the left wall and the tower's foot in clumps, its edges
  // lit where the moon catches the leaves.
  auto clump = [](int xa, int xb, int yTop, int seed) {
    for (int y = yTop; y <= kHorizon + 10; ++y)
      for (int x = xa; x <= xb; ++x) {
        if (stoneShade[y * kWidth + x] < 0) continue;
        double reach = 1.0 - (kHorizon + 10 - y) / ((kHorizon + 10 - yTop) * (0.55 + 0.45 * SmoothNoise(x / 7.0, seed)));
        double edge = std::min(x - xa, xb - x) / 6.0;
        double leaf = SmoothNoise(x / 2.5 + seed, y / 2.5) * 0.55 + SmoothNoise(x / 8.0, y / 8.0 + seed) * 0.65;
        if (leaf * reach * std::min(1.0, edge) > 0.36) {
          double position = kGreenBright + 21 + (1.0 - leaf) * 9 - (Hash(x, y + 77) > 0.86 ? 5 : 0);
          Set(x, y, Dither(position, x, y, kGreenBright, kGreenBlack));
        }
      }
  };
  // Moss on the damp foot of every wall, thickest at the ground.
  for (int y = kHorizon - 20; y <= kHorizon + 12; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (stoneShade[y * kWidth + x] < 0) continue;
      double wet = (y - (kHorizon - 20)) / 26.0;
      double moss = SmoothNoise(x / 4.0 + 50, y / 3.0) * wet + (Hash(x, y + 1234) - 0.5) * 0.25;
      if (moss > 0.5) Set(x, y, Dither(kGreenBright + 25 - (moss - 0.5) * 8, x, y, kGreenBright, kGreenBlack));
    }
  clump(10, 62, 78, 3);
  clump(206, 226, 112, 9);
  clump(140, 154, 132, 5);
}

// The height of the ground's upper edge at each column.
int GroundTop(int x) { return kHorizon + 6 + static_cast<int>(4 * std::sin(x / 23.0) + 3 * std::sin(x / 9.0 + 1)); }

// The path from the door: winding as it comes nearer, wider, its edges
// ragged where the grass grows over.
double PathCentre(int y) { return 118 - 1.5 * (y - 158) + 9 * std::sin((y - 158) / 8.0); }
double PathHalf(int y, int side) { return 9 + (y - 158) * 0.6 + (SmoothNoise(y / 2.5, side * 9.0) - 0.5) * 5; }

void PaintGround() {
  for (int x = 0; x < kWidth; ++x) {
    int top = GroundTop(x);
    for (int y = top; y < kHeight; ++y) {
      double depth = (y - top) / 44.0;
      // Grass in blades: streaks that run up and down, lighter at their
      // tips; moonlight on the crest of the rise.
      double blade = SmoothNoise(x / 0.9, y / 5.0);
      double position = kGreenBright + 21 + depth * 6 + (0.5 - blade) * 6 + (SmoothNoise(x / 14.0, y / 6.0) - 0.5) * 4;
      if (y - top < 3) position -= (3 - (y - top)) * 2.5;
      double centre = PathCentre(y);
      bool onPath = y > 157 && x > centre - PathHalf(y, 0) && x < centre + PathHalf(y, 1);
      if (onPath) {
        double across = std::fabs(x - centre) / PathHalf(y, x > centre);
        double earth = kBrownLight + 4 + depth * 3 + across * 3 + (SmoothNoise(x / 3.0, y / 2.0) - 0.5) * 4;
        if (Hash(x, y + 500) > 0.95) earth -= 3;         // pebbles
        else if (Hash(x, y + 900) > 0.96) earth += 3;    // hollows
        if (std::fabs(std::fabs(x - centre) - PathHalf(y, 0) * 0.45) < 1.0) earth += 2;  // cart ruts
        Set(x, y, Dither(earth, x, y, kBrownLight, kBrownDark));
        continue;
      }
      // Moonlight greys the green: a quarter of the pixels take the deep
      // blue of the night sky, so that the lawn reads as grass at night.
      if (Hash(x + 2000, y) < 0.22 + depth * 0.15) Set(x, y, kSkyBlack - 12 + static_cast<int>(depth * 6));
      else Set(x, y, Dither(position, x, y, kGreenBright, kGreenBlack));
    }
    // Tufts standing up over the wall foot and the horizon.
    int tuft = static_cast<int>(Hash(x, 42) * 4);
    for (int k = 1; k <= tuft; ++k)
      if (Hash(x, 43) > 0.45) Set(x, top - k, kGreenBright + 14 + k * 2);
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
  // A dark red shadow down and right, a black outline with a steady
  // ember-orange edge inside it, then the letters: their shapes read at
  // every step of the rotation, on the grass and on the path alike.
  auto near = [&](int x, int y, int reach) {
    for (int dy = -reach; dy <= reach; ++dy)
      for (int dx = -reach; dx <= reach; ++dx)
        if (inLetter(x + dx, y + dy)) return true;
    return false;
  };
  for (int y = top - 3; y < top + 7 * scale + 5; ++y)
    for (int x = left - 3; x < left + width + 5; ++x) {
      if (inLetter(x, y)) continue;
      if (near(x, y, 1)) Set(x, y, kOrangeBright + (y - top) / 2 + 4);
      else if (near(x, y, 2)) Set(x, y, kGreyBlack + 1);
      else if (inLetter(x - 3, y - 3) || inLetter(x - 4, y - 4)) Set(x, y, kRedDark + 1);
    }
  const int bands = kGlowLast - kGlowFirst + 1;
  for (int y = top; y < top + 7 * scale; ++y)
    for (int x = left; x < left + width; ++x)
      if (inLetter(x, y)) Set(x, y, kGlowFirst + ((x + (y - top) * 2) / 3) % bands);
  // Embers rising from the brazier along a wavering trail, in the rotating
  // reds ordered by height, so that the rotation carries them along it.
  for (int y = 18; y <= 44; ++y) {
    double drift = 112 + 4 * std::sin(y / 5.0) + (44 - y) * 0.15;
    for (int k = 0; k < 2; ++k) {
      int x = static_cast<int>(drift + (Hash(y, k + 60) - 0.5) * 6);
      if (Hash(x, y + 61) < 0.55 - (44 - y) / 60.0) continue;  // thinning out as they rise
      Set(x, y, kGlowFirst + (44 - y) % bands);
    }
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
  for (const show::FlameSite& site : show::kFlameSites) FireNiche(site, site.firstColumn > 0);
  PaintIvy();
  PaintGround();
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
