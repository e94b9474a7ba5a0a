#include "platform/host/png_snapshot.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "platform/bios_data.h"
#include "platform/cp437.h"
#include "platform/host/output_file.h"
#include "platform/vga.h"

namespace pc {

namespace {

constexpr int kCellWidth = 8;
constexpr int kGraphicsWidth = 320;
constexpr int kGraphicsHeight = 200;
constexpr uint8_t kMode13 = 0x13;
constexpr uint8_t kMonochromeMode = 0x07;
constexpr uint32_t kMonochromeTextBase = 0xB0000;
constexpr uint32_t kTextWindowBytes = 0x8000;  // 32K of text memory at B800h (B000h on MDA)
constexpr int kMaxColumns = 132;
constexpr uint16_t kPsf1Magic = 0x0436;
constexpr uint32_t kPsf2Magic = 0x864AB572;
constexpr uint8_t kPsf1Has512 = 0x01;
constexpr uint8_t kPsf1HasTable = 0x02;
constexpr uint32_t kPsf2HasTable = 0x01;

// The console fonts that hold the VGA face with the most CP437 glyphs, in
// the order they are searched. No single file has them all: each later file
// fills glyphs that the earlier ones lack. The first one must be the one
// with true double-line box pieces and solid triangles; the second maps
// those to single lines and arrows and is only asked for a few accented
// letters.
const std::vector<std::string>& FontFilesFor(int height) {
  static const std::vector<std::string> k16 = {"FullGreek-VGA16.psf.gz", "Uni2-VGA16.psf.gz"};
  static const std::vector<std::string> k8 = {"FullGreek-VGA8.psf.gz", "Uni2-VGA8.psf.gz"};
  return height == 8 ? k8 : k16;
}

// Console fonts name a few CP437 symbols by a neighbouring code point.
char32_t AlternateOf(char32_t c) {
  switch (c) {
    case 0x25BA: return 0x25B6;  // right-pointing pointer / triangle
    case 0x25C4: return 0x25C0;  // left-pointing pointer / triangle
    case 0x00A0: return 0x0020;  // no-break space
    default: return 0;
  }
}

// The default 16 text colours of a VGA, 6 bits a channel as the DAC holds
// them, and the DAC entries that the default attribute palette selects.
constexpr uint8_t kDefaultTextDac[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
constexpr uint8_t kAttributePalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                           0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

uint8_t Scale6To8(uint8_t v) {
  v &= 0x3F;
  return static_cast<uint8_t>((v << 2) | (v >> 4));
}

uint32_t ReadLe32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

bool ReadGzipFile(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) {
    error = path + ": cannot be opened";
    return false;
  }
  data.clear();
  uint8_t buffer[16384];
  int n;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) data.insert(data.end(), buffer, buffer + n);
  bool ok = n == 0;
  gzclose(file);
  if (!ok) error = path + ": cannot be read";
  return ok;
}

// Halves a 16-row glyph for the 8-row font: a pixel is set when either of
// its two source rows has it, so thin strokes survive.
void HalveGlyph(const uint8_t* tall, uint8_t* shortGlyph) {
  for (int r = 0; r < 8; ++r) shortGlyph[r] = static_cast<uint8_t>(tall[2 * r] | tall[2 * r + 1]);
}

struct FontCache {
  std::map<std::pair<std::string, int>, std::unique_ptr<CellFont>> fonts;
};

FontCache& Cache() {
  static FontCache cache;
  return cache;
}

bool BuildCellFont(int height, const std::string& dir, CellFont& out, std::string& error) {
  std::vector<PsfFont> sources;
  for (const std::string& name : FontFilesFor(height)) {
    PsfFont font;
    std::string why;
    if (!LoadPsf(dir + "/" + name, font, why)) continue;
    if (font.width != kCellWidth || font.height != height) continue;
    sources.push_back(std::move(font));
  }
  if (sources.empty()) {
    error = "no " + std::to_string(kCellWidth) + "x" + std::to_string(height) + " console font in " + dir +
            " (Debian package console-setup-linux)";
    return false;
  }
  // The 8-row font borrows the glyphs it lacks from the 16-row one.
  const CellFont* tall = nullptr;
  if (height == 8) {
    std::string ignored;
    tall = CellFontFor(16, ignored, dir);
  }
  out.height = height;
  out.rows.assign(256 * static_cast<size_t>(height), 0);
  for (int code = 0; code < 256; ++code) {
    uint8_t* target = out.rows.data() + code * height;
    char32_t c = kCp437ToUnicode[code];
    bool found = false;
    for (char32_t want : {c, AlternateOf(c)}) {
      if (want == 0 || found) continue;
      for (const PsfFont& font : sources) {
        int g = font.GlyphOf(want);
        if (g < 0) continue;
        std::memcpy(target, font.glyphs.data() + static_cast<size_t>(g) * font.bytesPerGlyph, height);
        found = true;
        break;
      }
    }
    if (!found && tall) HalveGlyph(tall->Glyph(static_cast<uint8_t>(code)), target);
    // A glyph that no font has stays blank.
  }
  return true;
}

void FillRect(RgbImage& image, int x, int y, int w, int h, const uint8_t* rgb) {
  for (int yy = y; yy < y + h; ++yy) {
    uint8_t* p = image.pixels.data() + (static_cast<size_t>(yy) * image.width + x) * 3;
    for (int xx = 0; xx < w; ++xx, p += 3) std::memcpy(p, rgb, 3);
  }
}

// Where the text page lies and how large it is. A data area that a program
// scribbled over must not make the renderer read past the 32K text window
// or allocate a giant picture: the screen is cut to what fits.
struct TextLayout {
  uint32_t base = kTextBase;  // linear address of the page's first cell
  int columns = 80;
  int rows = 25;
  bool monochrome = false;  // mode 7 at B000h
};

TextLayout LayoutOf(const Machine& machine) {
  TextLayout t;
  t.monochrome = VideoMode(machine) == kMonochromeMode;
  uint32_t window = t.monochrome ? kMonochromeTextBase : kTextBase;
  uint32_t pageStart = machine.ReadWord(kBdaPageStart);
  if (pageStart >= kTextWindowBytes) pageStart = 0;
  int columns = TextColumns(machine);
  t.columns = columns > 0 ? std::min(columns, kMaxColumns) : 80;
  // A data area that no mode set has filled yet reads as 80x25.
  t.rows = machine.ReadByte(kBdaRowsMinusOne) > 0 ? TextRows(machine) : 25;
  while (t.rows > 1 && pageStart + 2u * t.columns * t.rows > kTextWindowBytes) --t.rows;
  t.base = window + pageStart;
  return t;
}

struct CellColours {
  const uint8_t* fg;
  const uint8_t* bg;
  bool underline;
};

CellColours ColoursOf(uint8_t attribute, bool monochrome, bool blink, const uint8_t* palette) {
  const uint8_t* black = palette;
  const uint8_t* grey = palette + 3 * 7;
  const uint8_t* white = palette + 3 * 15;
  if (monochrome) {
    // The monochrome adapter knows reverse video (x70h), no display (x00h,
    // x08h), underline (x01h) and normal text; bit 3 is intensity.
    uint8_t kind = attribute & 0x77;
    if (kind == 0x70) return {black, (!blink && (attribute & 0x80)) ? white : grey, false};
    if (kind == 0x00) return {black, black, false};
    bool bright = attribute & 0x08;
    return {bright ? white : grey, (!blink && (attribute & 0x80)) ? grey : black, kind == 0x01};
  }
  // With blink on, bit 7 blinks the text: it shows in its visible phase
  // over one of the 8 dark backgrounds. With blink off it selects the
  // bright backgrounds.
  int background = blink ? (attribute >> 4) & 7 : attribute >> 4;
  return {palette + 3 * (attribute & 0x0F), palette + 3 * background, false};
}

void RenderText(const Machine& machine, const CellFont& font, RgbImage& image, const TextLayout& t,
                const BlinkPhase& phase) {
  uint8_t palette[48];
  TextPalette(machine, palette);
  bool blink = machine.vga->BlinkEnabled();
  const uint32_t base = t.base;
  const int columns = t.columns, rows = t.rows;
  const int h = font.height;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      uint32_t at = base + 2u * (row * columns + column);
      uint8_t character = machine.ReadByte(at);
      uint8_t attribute = machine.ReadByte(at + 1);
      CellColours colours = ColoursOf(attribute, t.monochrome, blink, palette);
      // In the off half of the blink cycle blinking text is not drawn.
      if (blink && (attribute & 0x80) && !phase.textOn) colours = {colours.bg, colours.bg, false};
      const uint8_t* glyph = font.Glyph(character);
      for (int y = 0; y < h; ++y) {
        uint8_t bits = (colours.underline && y == h - 2) ? 0xFF : glyph[y];
        uint8_t* p = image.pixels.data() + (static_cast<size_t>(row * h + y) * image.width + column * kCellWidth) * 3;
        for (int x = 0; x < kCellWidth; ++x, p += 3) std::memcpy(p, (bits & (0x80 >> x)) ? colours.fg : colours.bg, 3);
      }
    }
  }

  if (!phase.cursorOn || !CursorVisible(machine)) return;
  int column = CursorColumnOf(machine);
  int row = CursorRowOf(machine);
  if (column >= columns || row >= rows) return;
  uint16_t shape = machine.ReadWord(kBdaCursorShape);
  int start = (shape >> 8) & 0x1F;
  int end = shape & 0x1F;
  // The BIOS keeps the shape in 8-line units for compatibility; the VGA
  // stretches it over a 16-line cell (06h/07h become lines 13 and 14).
  if (h == 16 && start < 8 && end < 8) {
    start = start * 2 + 1;
    end = end * 2;
  }
  end = std::min(end, h - 1);
  if (start > end) return;
  uint8_t attribute = machine.ReadByte(base + 2u * (row * columns + column) + 1);
  CellColours colours = ColoursOf(attribute, t.monochrome, blink, palette);
  FillRect(image, column * kCellWidth, row * h + start, kCellWidth, end - start + 1, colours.fg);
}

// A live window renders this 70 times a second: the palette is scaled
// once, then each pixel is one table copy out of the frame in memory.
void RenderMode13(const Machine& machine, RgbImage& image) {
  const uint8_t* dac = machine.vga->Dac();
  uint8_t rgb[256 * 3];
  for (int i = 0; i < 256 * 3; ++i) rgb[i] = Scale6To8(dac[i]);
  const uint8_t* frame = machine.memory.data() + kGraphicsBase;
  uint8_t* out = image.pixels.data();
  for (int i = 0; i < kGraphicsWidth * kGraphicsHeight; ++i, out += 3) std::memcpy(out, rgb + 3 * frame[i], 3);
}

void AppendBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void AppendChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  AppendBe32(out, static_cast<uint32_t>(data.size()));
  size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(4 + data.size()));
  AppendBe32(out, static_cast<uint32_t>(crc));
}

}  // namespace

int PsfFont::GlyphOf(char32_t codePoint) const {
  auto it = std::lower_bound(unicode.begin(), unicode.end(), std::make_pair(codePoint, -1));
  return it != unicode.end() && it->first == codePoint ? it->second : -1;
}

bool ParsePsf(const std::vector<uint8_t>& data, PsfFont& font, std::string& error) {
  font = PsfFont{};
  size_t tableAt = 0;
  bool hasTable = false;
  bool wide = false;  // PSF1 tables are 16-bit code points, PSF2 tables UTF-8
  if (data.size() >= 4 && (data[0] | (data[1] << 8)) == kPsf1Magic) {
    font.width = 8;
    font.height = data[3];
    font.bytesPerGlyph = font.height;
    font.glyphCount = (data[2] & kPsf1Has512) ? 512 : 256;
    hasTable = data[2] & kPsf1HasTable;
    wide = true;
    tableAt = 4 + static_cast<size_t>(font.glyphCount) * font.bytesPerGlyph;
    font.glyphs.assign(data.begin() + 4, data.begin() + std::min(tableAt, data.size()));
  } else if (data.size() >= 32 && ReadLe32(data.data()) == kPsf2Magic) {
    uint32_t headerSize = ReadLe32(&data[8]);
    uint32_t flags = ReadLe32(&data[12]);
    uint32_t count = ReadLe32(&data[16]);
    uint32_t bytes = ReadLe32(&data[20]);
    font.height = static_cast<int>(ReadLe32(&data[24]));
    font.width = static_cast<int>(ReadLe32(&data[28]));
    if (count == 0 || count > 65536 || bytes == 0 || bytes > 4096 || headerSize < 32) {
      error = "unreasonable PSF2 header";
      return false;
    }
    font.glyphCount = static_cast<int>(count);
    font.bytesPerGlyph = static_cast<int>(bytes);
    hasTable = flags & kPsf2HasTable;
    tableAt = headerSize + static_cast<size_t>(count) * bytes;
    if (headerSize <= data.size()) font.glyphs.assign(data.begin() + headerSize, data.begin() + std::min(tableAt, data.size()));
  } else {
    error = "not a PSF font";
    return false;
  }
  if (tableAt > data.size() || font.height <= 0 || font.width <= 0) {
    error = "truncated PSF font";
    return false;
  }
  if (font.bytesPerGlyph < font.height * ((font.width + 7) / 8)) {
    error = "PSF glyph size does not fit its width and height";
    return false;
  }

  // The Unicode table: for each glyph its code points, then a terminator;
  // a sequence marker starts combined sequences, which are skipped.
  int glyph = 0;
  bool inSequence = false;
  size_t i = tableAt;
  while (hasTable && glyph < font.glyphCount && i < data.size()) {
    char32_t c;
    if (wide) {
      if (i + 1 >= data.size()) break;
      uint16_t u = static_cast<uint16_t>(data[i] | (data[i + 1] << 8));
      i += 2;
      if (u == 0xFFFF) { ++glyph; inSequence = false; continue; }
      if (u == 0xFFFE) { inSequence = true; continue; }
      c = u;
    } else {
      uint8_t lead = data[i];
      if (lead == 0xFF) { ++glyph; inSequence = false; ++i; continue; }
      if (lead == 0xFE) { inSequence = true; ++i; continue; }
      int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
      if (extra < 0 || i + extra >= data.size()) {
        error = "malformed UTF-8 in the PSF2 Unicode table";
        return false;
      }
      c = extra == 0 ? lead : lead & (0x3F >> extra);
      for (int k = 1; k <= extra; ++k) c = (c << 6) | (data[i + k] & 0x3F);
      i += extra + 1;
    }
    if (!inSequence) font.unicode.emplace_back(c, glyph);
  }
  std::sort(font.unicode.begin(), font.unicode.end());
  // The first glyph listed for a code point wins.
  font.unicode.erase(std::unique(font.unicode.begin(), font.unicode.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     font.unicode.end());
  return true;
}

bool LoadPsf(const std::string& path, PsfFont& font, std::string& error) {
  std::vector<uint8_t> data;
  if (!ReadGzipFile(path, data, error)) return false;
  if (!ParsePsf(data, font, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

const CellFont* CellFontFor(int height, std::string& error, const std::string& fontDir) {
  auto key = std::make_pair(fontDir, height);
  auto& fonts = Cache().fonts;
  auto it = fonts.find(key);
  if (it != fonts.end()) return it->second.get();
  auto font = std::make_unique<CellFont>();
  if (!BuildCellFont(height, fontDir, *font, error)) return nullptr;
  return (fonts[key] = std::move(font)).get();
}

void TextPalette(const Machine& machine, uint8_t palette[48]) {
  // On a VGA the text colours are DAC entries, so a program that changes
  // the DAC changes them; a DAC that was never loaded (all black) shows
  // the BIOS palette instead of a black screen.
  const uint8_t* dac = machine.config.adapter == Adapter::Vga ? machine.vga->Dac() : nullptr;
  bool loaded = false;
  if (dac) {
    for (int i = 0; i < 16 && !loaded; ++i) {
      const uint8_t* e = dac + 3 * kAttributePalette[i];
      loaded = e[0] | e[1] | e[2];
    }
  }
  for (int i = 0; i < 16; ++i) {
    const uint8_t* e = loaded ? dac + 3 * kAttributePalette[i] : kDefaultTextDac[i];
    for (int k = 0; k < 3; ++k) palette[3 * i + k] = Scale6To8(e[k]);
  }
}

void PictureInputs(const Machine& machine, const BlinkPhase& phase, std::vector<uint8_t>& inputs) {
  auto append = [&](const uint8_t* bytes, size_t n) { inputs.insert(inputs.end(), bytes, bytes + n); };
  uint8_t mode = VideoMode(machine);
  inputs.assign({mode, static_cast<uint8_t>(machine.vga->DisplayEnabled())});
  if (mode == kMode13) {
    append(machine.vga->Dac(), 256 * 3);
    append(machine.memory.data() + kGraphicsBase, static_cast<size_t>(kGraphicsWidth) * kGraphicsHeight);
    return;
  }
  // The data area from the mode to the CRT mode control (layout, page,
  // cursors, cursor shape), and the rows and character height.
  append(machine.memory.data() + kBdaVideoMode, kBdaModeControl + 2 - kBdaVideoMode);
  append(machine.memory.data() + kBdaRowsMinusOne, 3);
  uint8_t palette[48];
  TextPalette(machine, palette);
  append(palette, sizeof palette);
  // The phases only where they show: a hidden cursor, or text without the
  // blink, looks the same in both.
  bool blink = machine.vga->BlinkEnabled();
  inputs.push_back(blink);
  inputs.push_back(static_cast<uint8_t>((blink && phase.textOn) | (CursorVisible(machine) && phase.cursorOn) << 1));
  append(machine.memory.data() + (mode == kMonochromeMode ? kMonochromeTextBase : kTextBase), kTextWindowBytes);
}

bool RenderScreen(const Machine& machine, RgbImage& image, std::string* error, const std::string& fontDir) {
  return RenderScreen(machine, image, BlinkPhase{}, error, fontDir);
}

bool RenderScreen(const Machine& machine, RgbImage& image, const BlinkPhase& phase, std::string* error,
                  const std::string& fontDir) {
  if (VideoMode(machine) == kMode13) {
    image.width = kGraphicsWidth;
    image.height = kGraphicsHeight;
    if (machine.vga->DisplayEnabled()) {
      image.pixels.resize(static_cast<size_t>(image.width) * image.height * 3);  // every byte is drawn
      RenderMode13(machine, image);
    } else {
      image.pixels.assign(static_cast<size_t>(image.width) * image.height * 3, 0);
    }
    return true;
  }
  TextLayout layout = LayoutOf(machine);
  int rows = layout.rows;
  int charHeight = machine.ReadWord(kBdaCharHeight);
  int cellHeight = (charHeight == 8 || (charHeight == 0 && rows > 25)) ? 8 : 16;
  std::string why;
  const CellFont* font = CellFontFor(cellHeight, why, fontDir);
  if (!font) {
    if (error) *error = why;
    return false;
  }
  image.width = layout.columns * kCellWidth;
  image.height = rows * cellHeight;
  image.pixels.assign(static_cast<size_t>(image.width) * image.height * 3, 0);
  if (machine.vga->DisplayEnabled()) RenderText(machine, *font, image, layout, phase);
  return true;
}

std::vector<uint8_t> EncodePng(const RgbImage& image) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> out(kSignature, kSignature + 8);

  std::vector<uint8_t> header;
  AppendBe32(header, static_cast<uint32_t>(image.width));
  AppendBe32(header, static_cast<uint32_t>(image.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
  AppendChunk(out, "IHDR", header);

  // Each scan line starts with its filter type; 0 (none) suits flat colours.
  size_t stride = static_cast<size_t>(image.width) * 3;
  std::vector<uint8_t> raw;
  raw.reserve((stride + 1) * image.height);
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), image.pixels.begin() + y * stride, image.pixels.begin() + (y + 1) * stride);
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION);
  packed.resize(packedSize);
  AppendChunk(out, "IDAT", packed);
  AppendChunk(out, "IEND", {});
  return out;
}

bool WriteScreenPng(const Machine& machine, const std::string& path, std::string* error) {
  RgbImage image;
  if (!RenderScreen(machine, image, error)) return false;
  std::vector<uint8_t> png = EncodePng(image);
  std::string why;
  if (OutputFile::WriteWhole(path, png.data(), png.size(), why)) return true;
  if (error) *error = why + " (the picture cannot be written)";
  return false;
}

}  // namespace pc
