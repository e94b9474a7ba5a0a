// The console fonts that stand in at build time for a missing ROM font:
// both PSF versions with their Unicode tables, and damaged files refused.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/console_font.h"

namespace {

// Small fonts built in place: the Unicode tables of both PSF versions, with
// the combining sequences that a lookup must skip.
std::vector<uint8_t> Psf1Font() {
  std::vector<uint8_t> d = {0x36, 0x04, 0x02, 2};  // table, 256 glyphs of 2 lines
  for (int g = 0; g < 256; ++g) d.insert(d.end(), {static_cast<uint8_t>(g), 0xAA});
  auto u16 = [&](uint16_t v) { d.insert(d.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); };
  u16(0x2588); u16(0x2589); u16(0xFFFE); u16(0x0041); u16(0xFFFF);  // glyph 0
  u16(0x0041); u16(0xFFFF);                                          // glyph 1
  for (int g = 2; g < 256; ++g) u16(0xFFFF);
  return d;
}

std::vector<uint8_t> Psf2Font() {
  std::vector<uint8_t> d;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  u32(0x864AB572); u32(0); u32(32); u32(1); u32(3); u32(16); u32(16); u32(8);
  for (int g = 0; g < 3; ++g)
    for (int y = 0; y < 16; ++y) d.push_back(static_cast<uint8_t>(g * 16 + y));
  d.insert(d.end(), {0xE2, 0x96, 0x91, 0xFF});        // glyph 0: U+2591
  d.insert(d.end(), {0xFE, 0x61, 0xCC, 0x88, 0xFF});  // glyph 1: only a sequence
  d.insert(d.end(), {0xC3, 0xA4, 0xFF});              // glyph 2: U+00E4
  return d;
}

TEST(PsfFont, ReadsBothVersionsWithTheirUnicodeTables) {
  pc::PsfFont font;
  std::string error;
  ASSERT_TRUE(pc::ParsePsf(Psf1Font(), font, error)) << error;
  EXPECT_EQ(font.height, 2);
  EXPECT_EQ(font.glyphCount, 256);
  EXPECT_EQ(font.GlyphOf(0x2588), 0);
  EXPECT_EQ(font.GlyphOf(0x2589), 0);
  EXPECT_EQ(font.GlyphOf(0x0041), 1) << "a sequence member is not a mapping";
  EXPECT_EQ(font.GlyphOf(0x0042), -1);
  EXPECT_EQ(font.glyphs[2], 1);

  ASSERT_TRUE(pc::ParsePsf(Psf2Font(), font, error)) << error;
  EXPECT_EQ(font.width, 8);
  EXPECT_EQ(font.height, 16);
  EXPECT_EQ(font.GlyphOf(0x2591), 0);
  EXPECT_EQ(font.GlyphOf(0x0061), -1);
  EXPECT_EQ(font.GlyphOf(0x00E4), 2);
  EXPECT_EQ(font.glyphs[2 * 16 + 5], 37);
}

TEST(PsfFont, RejectsDamagedFonts) {
  std::vector<uint8_t> truncated = Psf1Font();
  truncated.resize(300);
  std::vector<uint8_t> badUtf8 = Psf2Font();
  badUtf8.resize(badUtf8.size() - 2);  // glyph 2's code point cut in half
  badUtf8.back() = 0xC3;
  std::vector<uint8_t> shortGlyphs = Psf2Font();
  shortGlyphs[20] = 8;  // 8 bytes a glyph for 16 rows of 8 pixels
  std::vector<uint8_t> hugeHeader = Psf2Font();
  hugeHeader[16] = 0xFF, hugeHeader[17] = 0xFF, hugeHeader[18] = 0xFF;
  const std::pair<std::vector<uint8_t>, std::string> cases[] = {
      {{}, "not a PSF font"},
      {{'h', 'e', 'l', 'l', 'o'}, "not a PSF font"},
      {truncated, "truncated PSF font"},
      {badUtf8, "malformed UTF-8"},
      {hugeHeader, "unreasonable PSF2 header"},
      {shortGlyphs, "glyph size does not fit"},
  };
  for (const auto& [data, message] : cases) {
    pc::PsfFont font;
    std::string error;
    EXPECT_FALSE(pc::ParsePsf(data, font, error)) << message;
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
}

}  // namespace
