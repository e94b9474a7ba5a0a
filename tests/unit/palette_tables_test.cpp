// The show's palette and flame tables against values worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "show/palette_tables.h"

namespace {

using show::DacColour;
using show::TargetPalette;

// Compares the palette and flame tables with literal values, so that a change in how they are
// computed or laid out shows up as a wrong entry. Colours are checked one entry at a time through
// ExpectColour, which names the entry that failed. Other tests view the same tables as flat bytes,
// to pin the order and the absence of padding that a raw copy would depend on.
struct PaletteCase {
  int index;
  DacColour colour;
};

void ExpectColour(int index, DacColour expected) {
  const DacColour& got = TargetPalette[index];
  EXPECT_EQ(std::make_tuple(got.red, got.green, got.blue),
            std::make_tuple(expected.red, expected.green, expected.blue))
      << "palette entry " << index;
}

TEST(TargetPalette, RampEntriesRoundToNearestWithHalvesUp) {
  // Entries 32 to 62 fall from {3, 3, 49} to black in 30 steps. Entry 47 is halfway, at 1.5 and
  // 24.5, which become 2 and 25; rounding halves to even would give 24.
  const PaletteCase cases[] = {
      {0, {0, 0, 0}},       {5, {10, 10, 10}},    {6, {12, 12, 12}},
      {16, {33, 33, 33}},   {31, {63, 63, 63}},   // grey: 63*16/31 = 32.52
      {32, {3, 3, 49}},     {47, {2, 2, 25}},     {62, {0, 0, 0}},  // 1.5 and 24.5 go up
      {63, {39, 27, 63}},   {64, {51, 27, 63}},   {66, {63, 27, 51}},
      {95, {63, 27, 3}},    {96, {2, 1, 1}},
      {97, {6, 1, 1}},      {104, {35, 0, 0}},    {110, {59, 0, 0}},
      {128, {15, 63, 3}},   {159, {0, 0, 0}},
      {160, {63, 39, 3}},   {175, {33, 20, 2}},   {191, {0, 0, 0}},
      {192, {55, 55, 63}},  {199, {44, 37, 63}},  {206, {33, 18, 63}},
      {207, {31, 17, 59}},  {223, {0, 0, 0}},
      {224, {30, 20, 16}},  {225, {28, 19, 15}},  {228, {23, 15, 12}},
      {230, {19, 13, 10}},  {236, {9, 6, 5}},     {237, {7, 5, 4}},
      {255, {63, 63, 63}},
  };
  for (const PaletteCase& c : cases) ExpectColour(c.index, c.colour);
}

TEST(TargetPalette, RotationRangeIsDarkEntryThenRedRamp) {
  const DacColour expected[16] = {
      {4, 2, 2},  {2, 1, 1},  {6, 1, 1},  {10, 1, 1}, {14, 1, 1}, {18, 1, 1},
      {22, 1, 1}, {26, 1, 1}, {30, 1, 1}, {35, 0, 0}, {39, 0, 0}, {43, 0, 0},
      {47, 0, 0}, {51, 0, 0}, {55, 0, 0}, {59, 0, 0}};
  // Both bounds are inclusive and expected has 16 colours, so kRotationLast - kRotationFirst must
  // stay 15 or the index runs past the array.
  for (int i = show::kRotationFirst; i <= show::kRotationLast; ++i) {
    ExpectColour(i, expected[i - show::kRotationFirst]);
  }
}

TEST(TargetPalette, IsSevenHundredSixtyEightBytesOfSixBitComponents) {
  // 256 entries of three bytes, without padding. This has to hold before the loop below may read
  // 768 bytes.
  ASSERT_EQ(sizeof(TargetPalette), 768u);
  const auto* bytes = reinterpret_cast<const uint8_t*>(TargetPalette.data());
  for (int i = 0; i < 768; ++i) EXPECT_LE(bytes[i], 63) << "byte " << i;
  // Register order is red, green, blue.
  EXPECT_EQ(bytes[3 * 32 + 2], 49);
}

TEST(FlameFrames, FramesHoldTheTabledRowsInOrder) {
  using show::FlameFrames;
  // Two frames of 14 rows by 11 columns.
  ASSERT_EQ(sizeof(FlameFrames), 2u * 154u);
  const uint8_t bright0[11] = {0x00, 0xA5, 0xE3, 0xE2, 0xE1, 0xE0, 0xE1, 0xE2, 0xE3, 0xA5, 0x00};
  const uint8_t bright7[11] = {0x06, 0xE8, 0xE8, 0x06, 0x46, 0x48, 0x46, 0x06, 0x05, 0x06, 0x06};
  const uint8_t bright13[11] = {0x00, 0x00, 0xA2, 0xA2, 0xA1, 0x46, 0xA1, 0xA2, 0xA2, 0x00, 0x00};
  const uint8_t dim0[11] = {0x00, 0xAD, 0xE5, 0xE4, 0xE4, 0xE3, 0xE4, 0xE4, 0xE5, 0xAD, 0x02};
  const uint8_t dim5[11] = {0x05, 0x05, 0x05, 0x05, 0xAA, 0x7E, 0xAA, 0x05, 0x05, 0x05, 0x05};
  const uint8_t dim12[11] = {0x02, 0xAC, 0xE5, 0xE4, 0xE3, 0xE3, 0xE3, 0xE4, 0xE5, 0xAC, 0x00};
  const struct {
    int frame;
    int row;
    const uint8_t* bytes;
  } cases[] = {{0, 0, bright0}, {0, 7, bright7}, {0, 13, bright13},
               {1, 0, dim0},    {1, 5, dim5},    {1, 12, dim12}};
  for (const auto& c : cases) {
    EXPECT_EQ(std::memcmp(FlameFrames[c.frame][c.row], c.bytes, 11), 0)
        << "frame " << c.frame << " row " << c.row;
  }
  // Frame 1 follows frame 0 directly, 154 bytes a frame.
  const auto* flat = &FlameFrames[0][0][0];
  // The last byte of frame 1's first row is 02h where frame 0 has 00h, so a swapped or shifted
  // frame is noticed.
  EXPECT_EQ(flat[154 + 10], 0x02);
  EXPECT_EQ(flat[153], 0x00);
  // 14*11-6 = 148 is row 13, column 5: the middle of the bottom row.
  EXPECT_EQ(flat[14 * 11 - 6], 0x46);
}

TEST(FlameSites, FirstRowOffsetsAndColumns) {
  // Site 0 shows only part of a row: 5 columns from column 6 end at 11, the frame's width.
  const struct {
    int site;
    uint32_t offset;
    int firstColumn;
    int columns;
  } cases[] = {{0, 18240, 6, 5}, {1, 16747, 0, 11}, {2, 11106, 0, 11}};
  for (const auto& c : cases) {
    const show::FlameSite& site = show::kFlameSites[c.site];
    EXPECT_EQ(show::FlameSiteOffset(site), c.offset) << "site " << c.site;
    EXPECT_EQ(site.firstColumn, c.firstColumn);
    EXPECT_EQ(site.columnCount, c.columns);
    // A site may touch the right edge but not pass it.
    EXPECT_LE(site.screenX + site.columnCount, show::kScreenWidth);
  }
}

}  // namespace
