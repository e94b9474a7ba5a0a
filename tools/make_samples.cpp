// Writes the bundled sample pack: the catalogue QUENDAL.DAT and the
// documents it names, all made here so that the pack is reproducible and
// reviewable. Usage: make_samples DIR
//
// The documents are composed on a cell canvas and emitted as ANSI text the
// way a 1990s drawing program would write them. Two facts of the viewer
// shape them: a page is captured as soon as the cursor reaches row 25, so
// art uses rows 1-24; and a line that fills column 80 wraps at once, so a
// CR LF after it would leave an empty line: line-by-line documents stay
// within 79 columns, and positioned art turns wrapping off (mode 7).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace {

constexpr int kColumns = 80;
constexpr int kArtRows = 24;

// PC colour numbers.
enum : uint8_t {
  kBlack, kBlue, kGreen, kCyan, kRed, kMagenta, kBrown, kLightGrey,
  kDarkGrey, kLightBlue, kLightGreen, kLightCyan, kLightRed, kLightMagenta, kYellow, kWhite
};

// Deterministic on every compiler and library (unlike <random>'s distributions).
struct Lcg {
  uint32_t state;
  uint32_t Next(uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return ((state >> 16) & 0x7FFF) % bound;
  }
};

std::string Cp437(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    auto b = static_cast<uint8_t>(utf8[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : 3;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    i += extra + 1;
    int code = pc::Cp437FromUnicode(c);
    if (code < 0) {
      std::fprintf(stderr, "make_samples: U+%04X has no code page 437 glyph\n", static_cast<unsigned>(c));
      std::exit(1);
    }
    out.push_back(static_cast<char>(code));
  }
  return out;
}

// ANSI output with the driver's state tracked, so that only changes are sent.
struct AnsiWriter {
  std::string out;
  int fg = kLightGrey;
  int bg = kBlack;  // 8..15: bright background through the blink bit

  void Csi(const std::string& body) { out += "\x1b[" + body; }
  void Reset() {
    Csi("0m");
    fg = kLightGrey;
    bg = kBlack;
  }
  void Colour(int newFg, int newBg) {
    if (newFg == fg && newBg == bg) return;
    static const int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour -> SGR 30+n
    std::string sgr = "0";
    if (newFg >= 8) sgr += ";1";
    if (newBg >= 8) sgr += ";5";
    sgr += ";" + std::to_string(30 + kAnsiOrder[newFg & 7]);
    sgr += ";" + std::to_string(40 + kAnsiOrder[newBg & 7]);
    Csi(sgr + "m");
    fg = newFg;
    bg = newBg;
  }
  void At(int column, int row) { Csi(std::to_string(row) + ";" + std::to_string(column) + "H"); }
  void Text(std::string_view utf8) { out += Cp437(utf8); }
  void Text(int newFg, int newBg, std::string_view utf8) {
    Colour(newFg, newBg);
    Text(utf8);
  }
  void LineEnd() { out += "\r\n"; }
};

struct Cell {
  uint8_t ch = ' ';
  uint8_t fg = kLightGrey;
  uint8_t bg = kBlack;
};

struct Canvas {
  int width;
  int height;
  std::vector<Cell> cells;
  Canvas(int w, int h) : width(w), height(h), cells(static_cast<size_t>(w) * h) {}
  Cell* At(int x, int y) {  // 0-based
    if (x < 0 || y < 0 || x >= width || y >= height) return nullptr;
    return &cells[static_cast<size_t>(y) * width + x];
  }
  void Put(int x, int y, uint8_t ch, int fg, int bg) {
    // The console driver acts on these bytes instead of drawing them, and
    // 1Ah would end the document.
    if (ch == 0x07 || ch == 0x08 || ch == 0x09 || ch == 0x0A || ch == 0x0D || ch == 0x1A || ch == 0x1B) {
      std::fprintf(stderr, "make_samples: control byte %02Xh drawn as a cell\n", ch);
      std::exit(1);
    }
    if (Cell* c = At(x, y)) *c = Cell{ch, static_cast<uint8_t>(fg), static_cast<uint8_t>(bg)};
  }
  void Write(int x, int y, std::string_view utf8, int fg, int bg) {
    std::string s = Cp437(utf8);
    for (size_t i = 0; i < s.size(); ++i) Put(x + static_cast<int>(i), y, static_cast<uint8_t>(s[i]), fg, bg);
  }
  void Fill(int x0, int y0, int x1, int y1, uint8_t ch, int fg, int bg) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) Put(x, y, ch, fg, bg);
  }
};

bool IsEmpty(const Cell& c) { return c.ch == ' ' && c.bg == kBlack; }

// Positioned output: each row is reached with a cursor position, runs of
// empty cells are skipped with cursor-forward, and wrapping is off so that
// column 80 of row 24 can be drawn without the cursor leaving the page.
// `rowOrder` lets a piece be drawn in an order of its own (bottom up).
void EmitPositioned(AnsiWriter& w, const Canvas& canvas, const std::vector<int>& rowOrder) {
  w.Csi("?7l");
  for (int y : rowOrder) {
    int x = 0;
    bool placed = false;
    while (x < canvas.width) {
      const Cell& c = canvas.cells[static_cast<size_t>(y) * canvas.width + x];
      if (IsEmpty(c)) {
        int run = 0;
        while (x + run < canvas.width && IsEmpty(canvas.cells[static_cast<size_t>(y) * canvas.width + x + run])) ++run;
        if (x + run == canvas.width) break;  // nothing more on this row
        if (placed && run < 4) {
          w.Colour(w.fg, kBlack);
          w.out.append(static_cast<size_t>(run), ' ');
        } else if (placed) {
          w.Csi(std::to_string(run) + "C");
        } else {
          w.At(x + run + 1, y + 1);
          placed = true;
        }
        x += run;
        continue;
      }
      if (!placed) {
        w.At(x + 1, y + 1);
        placed = true;
      }
      w.Colour(c.fg, c.bg);
      w.out.push_back(static_cast<char>(c.ch));
      ++x;
    }
  }
  w.Csi("?7h");
}

std::vector<int> RowsTopDown(int n) {
  std::vector<int> rows;
  for (int y = 0; y < n; ++y) rows.push_back(y);
  return rows;
}

// Line-by-line output of a canvas no wider than 79 columns, CR LF after
// each row, trailing empty cells left out.
void EmitLines(AnsiWriter& w, const Canvas& canvas) {
  for (int y = 0; y < canvas.height; ++y) {
    int end = canvas.width;
    while (end > 0 && IsEmpty(canvas.cells[static_cast<size_t>(y) * canvas.width + end - 1])) --end;
    for (int x = 0; x < end; ++x) {
      const Cell& c = canvas.cells[static_cast<size_t>(y) * canvas.width + x];
      w.Colour(c.fg, c.bg);
      w.out.push_back(static_cast<char>(c.ch));
    }
    w.Colour(kLightGrey, kBlack);
    w.LineEnd();
  }
}

// A whole document: the screen cleared, the canvas drawn, the colours reset.
// Positioned art leaves the cursor at the start of row 24, inside the page.
std::string PositionedDocument(const Canvas& canvas) {
  AnsiWriter w;
  w.Reset();
  w.Csi("2J");
  EmitPositioned(w, canvas, RowsTopDown(canvas.height));
  w.Reset();
  w.At(1, kArtRows);
  return w.out;
}

std::string LineDocument(const Canvas& canvas) {
  AnsiWriter w;
  w.Reset();
  w.Csi("2J");
  EmitLines(w, canvas);
  w.Reset();
  return w.out;
}

// A box of single or double lines with a hard shadow one cell down and right.
void Frame(Canvas& c, int x0, int y0, int x1, int y1, bool doubled, int fg, int bg, bool shadow) {
  const char* h = doubled ? "═" : "─";
  const char* v = doubled ? "║" : "│";
  c.Write(x0, y0, doubled ? "╔" : "┌", fg, bg);
  c.Write(x1, y0, doubled ? "╗" : "┐", fg, bg);
  c.Write(x0, y1, doubled ? "╚" : "└", fg, bg);
  c.Write(x1, y1, doubled ? "╝" : "┘", fg, bg);
  for (int x = x0 + 1; x < x1; ++x) {
    c.Write(x, y0, h, fg, bg);
    c.Write(x, y1, h, fg, bg);
  }
  for (int y = y0 + 1; y < y1; ++y) {
    c.Write(x0, y, v, fg, bg);
    c.Write(x1, y, v, fg, bg);
    c.Fill(x0 + 1, y, x1 - 1, y, ' ', fg, bg);
  }
  if (shadow) {
    for (int y = y0 + 1; y <= y1 + 1; ++y) c.Put(x1 + 1, y, 0xDB, kDarkGrey, kBlack);
    for (int x = x0 + 1; x <= x1 + 1; ++x) c.Put(x, y1 + 1, 0xDF, kDarkGrey, kBlack);
  }
}

// A gradient bar of shading blocks from one colour into another.
void ShadeBar(Canvas& c, int y, int x0, int x1, int from, int to) {
  static const uint8_t kShades[] = {0xB0, 0xB1, 0xB2};
  int n = x1 - x0 + 1;
  for (int i = 0; i < n; ++i) {
    int step = i * 7 / n;  // 0..6: from-solid, three shades, to-solid
    if (step == 0) c.Put(x0 + i, y, 0xDB, from, kBlack);
    else if (step >= 4) c.Put(x0 + i, y, 0xDB, to, kBlack);
    else c.Put(x0 + i, y, kShades[step - 1], to, from & 7);
  }
}

// --- the documents ----------------------------------------------------------

std::string Welcome() {
  Canvas c(79, 22);
  ShadeBar(c, 0, 0, 20, kBlack, kBlue);
  c.Fill(21, 0, 57, 0, 0xDB, kBlue, kBlack);
  ShadeBar(c, 0, 58, 78, kBlue, kBlack);
  c.Fill(0, 1, 78, 1, ' ', kWhite, kBlue);
  c.Write(26, 1, "W E L C O M E   T O   Q U E N D A L", kWhite, kBlue);
  c.Fill(0, 2, 78, 2, 0xDF, kBlue, kBlack);
  c.Write(2, 4, "Quendal shows the documents of the Nerith catalogue: ANSI art, charts and", kLightGrey, kBlack);
  c.Write(2, 5, "text files, rendered through the ANSI driver and kept as up to 16 pages.", kLightGrey, kBlack);

  auto heading = [&](int y, std::string_view text) {
    c.Write(2, y, "■", kLightBlue, kBlack);
    c.Write(4, y, text, kLightCyan, kBlack);
  };
  auto key = [&](int x, int y, std::string_view k, std::string_view what) {
    c.Write(x, y, k, kYellow, kBlack);
    c.Write(x + 12, y, what, kLightGrey, kBlack);
  };
  heading(7, "In the menu");
  key(4, 8, "Up   H", "previous entry");
  key(42, 8, "Down  P", "next entry");
  key(4, 9, "Enter", "open the entry");
  key(42, 9, "F1    ;", "25 or 50 lines (EGA/VGA)");
  key(4, 10, "Esc", "leave Quendal");
  heading(12, "In a document");
  key(4, 13, "Up   H", "one line back");
  key(42, 13, "Down  P", "one line on");
  key(4, 14, "PgUp I", "25 lines back");
  key(42, 14, "PgDn  Q", "25 lines on");
  key(4, 15, "Home G", "first line");
  key(42, 15, "End   O", "last line");
  key(4, 16, "Esc", "back to the menu");
  c.Write(2, 18, "The marker on the track at the bottom shows where you are. An entry whose", kDarkGrey, kBlack);
  c.Write(2, 19, "file is missing answers with a low beep and leaves you in the menu.", kDarkGrey, kBlack);
  c.Fill(0, 21, 78, 21, 0xC4, kDarkGrey, kBlack);
  c.Write(62, 21, " nerith · 2026 ", kLightGrey, kBlack);
  return LineDocument(c);
}

std::string Colours() {
  AnsiWriter w;
  w.Reset();
  w.Csi("2J");
  w.Text(kWhite, kBlack, "  Colour chart");
  w.Text(kDarkGrey, kBlack, " · 16 foregrounds on 8 backgrounds, each cell shows its attribute");
  w.LineEnd();
  w.LineEnd();
  auto table = [&](bool blink) {
    w.Text(kDarkGrey, kBlack, "        ");
    for (int f = 0; f < 16; ++f) {
      char label[8];
      std::snprintf(label, sizeof label, " %2d ", f);
      w.Text(kDarkGrey, kBlack, label);
    }
    w.Colour(kLightGrey, kBlack);
    w.LineEnd();
    for (int b = 0; b < 8; ++b) {
      char label[16];
      std::snprintf(label, sizeof label, "  bg %d  ", b);
      w.Text(kDarkGrey, kBlack, label);
      for (int f = 0; f < 16; ++f) {
        char cell[8];
        std::snprintf(cell, sizeof cell, " %02X ", (blink ? 0x80 : 0) | (b << 4) | f);
        w.Text(f, blink ? b + 8 : b, cell);
      }
      w.Colour(kLightGrey, kBlack);
      w.LineEnd();
    }
  };
  table(false);
  w.LineEnd();
  w.Text(kLightCyan, kBlack, "  With the blink bit (SGR 5)");
  w.Text(kDarkGrey, kBlack, ": blinking text, or bright backgrounds in iCE mode");
  w.LineEnd();
  table(true);
  w.LineEnd();
  w.Text(kDarkGrey, kBlack, "  SGR 30-37 foreground · 1 bright · 40-47 background · 5 blink · 7 reverse");
  w.Reset();
  return w.out;
}

std::string Charset() {
  Canvas c(79, 22);
  c.Write(2, 0, "Code page 437", kWhite, kBlack);
  c.Write(16, 0, "· the glyphs of the text screen, 20h to FFh", kDarkGrey, kBlack);
  c.Write(8, 2, "", kDarkGrey, kBlack);
  for (int lo = 0; lo < 16; ++lo) {
    char h[4];
    std::snprintf(h, sizeof h, "%X", lo);
    c.Write(10 + lo * 4, 2, h, kDarkGrey, kBlack);
  }
  for (int hi = 2; hi < 16; ++hi) {
    int y = 3 + (hi - 2);
    char h[4];
    std::snprintf(h, sizeof h, "%Xx", hi);
    c.Write(4, y, h, kDarkGrey, kBlack);
    for (int lo = 0; lo < 16; ++lo) {
      int code = hi * 16 + lo;
      int fg = code >= 0xB0 && code <= 0xDF ? kYellow : code >= 0x80 ? kLightCyan : kWhite;
      c.Fill(9 + lo * 4, y, 11 + lo * 4, y, ' ', fg, kBlue);
      c.Put(10 + lo * 4, y, static_cast<uint8_t>(code), fg, kBlue);
    }
  }
  c.Write(4, 18, "white", kWhite, kBlack);
  c.Write(10, 18, "printable ASCII", kDarkGrey, kBlack);
  c.Write(28, 18, "cyan", kLightCyan, kBlack);
  c.Write(33, 18, "accents, Greek, symbols", kDarkGrey, kBlack);
  c.Write(58, 18, "yellow", kYellow, kBlack);
  c.Write(65, 18, "block drawing", kDarkGrey, kBlack);
  c.Write(4, 20, "Codes 00h-1Fh draw symbols too (☺ ☻ ♥ ♦ ♣ ♠ ► ◄ ▲ ▼), except the few", kDarkGrey, kBlack);
  c.Write(4, 21, "that the console driver acts on: BEL, BS, TAB, LF, CR and ESC.", kDarkGrey, kBlack);
  return LineDocument(c);
}

std::string Boxes() {
  Canvas c(80, kArtRows);
  c.Write(2, 0, "Box drawing", kWhite, kBlack);
  c.Write(14, 0, "· lines, corners and joints of code page 437", kDarkGrey, kBlack);
  Frame(c, 2, 2, 23, 8, false, kLightGrey, kBlue, true);
  c.Write(4, 3, "single lines", kWhite, kBlue);
  c.Write(4, 5, "┌──┬──┐  ├──┼──┤", kLightCyan, kBlue);
  c.Write(4, 6, "└──┴──┘  │  │  │", kLightCyan, kBlue);
  Frame(c, 28, 2, 49, 8, true, kYellow, kRed, true);
  c.Write(30, 3, "double lines", kWhite, kRed);
  c.Write(30, 5, "╔══╦══╗  ╠══╬══╣", kYellow, kRed);
  c.Write(30, 6, "╚══╩══╝  ║  ║  ║", kYellow, kRed);
  Frame(c, 54, 2, 76, 8, false, kLightGreen, kGreen, true);
  c.Write(56, 3, "mixed joints", kWhite, kGreen);
  c.Write(56, 5, "╒═╤═╕ ╓─╥─╖ ╞═╪═╡", kLightGreen, kGreen);
  c.Write(56, 6, "╘═╧═╛ ╙─╨─╜ ╟─╫─╢", kLightGreen, kGreen);
  c.Write(2, 11, "Shades and halves", kLightCyan, kBlack);
  const char* shades[] = {"░", "▒", "▓", "█", "▀", "▄", "▌", "▐", "■"};
  for (int i = 0; i < 9; ++i) {
    for (int k = 0; k < 3; ++k) c.Write(2 + i * 5 + k, 12, shades[i], kWhite, kBlue);
    for (int k = 0; k < 3; ++k) c.Write(2 + i * 5 + k, 13, shades[i], kLightRed, kBlack);
  }
  c.Write(2, 15, "Block letters", kLightCyan, kBlack);
  const char* letters[] = {
      "█▀▀▄ █▀▀▀ █▀▀▄ ▀█▀ ▀▀█▀▀ █  █",
      "█  █ █▀▀  █▄▄▀  █    █   █▀▀█",
      "▀  ▀ ▀▀▀▀ ▀  ▀ ▀▀▀   ▀   ▀  ▀",
  };
  for (int i = 0; i < 3; ++i) c.Write(4, 16 + i, letters[i], kWhite, kBlack);
  // The hard shadow: one cell down and right, only where the letters leave room.
  for (int i = 0; i < 3; ++i) {
    std::string row = Cp437(letters[i]);
    for (size_t k = 0; k < row.size(); ++k) {
      Cell* under = c.At(5 + static_cast<int>(k), 17 + i);
      if (row[k] != ' ' && under && IsEmpty(*under)) *under = Cell{static_cast<uint8_t>(row[k]), kDarkGrey, kBlack};
    }
  }
  ShadeBar(c, 17, 40, 76, kBlack, kBlue);
  c.Write(42, 16, "letters from ▀ ▄ █ with a hard shadow", kLightBlue, kBlack);
  c.Write(2, 22, "Every frame on this page is drawn with cursor positioning.", kDarkGrey, kBlack);
  return PositionedDocument(c);
}

// A night scene drawn from the ground up, stars last, the caption placed
// with a saved and restored cursor.
std::string Moonrise() {
  Canvas c(80, kArtRows);
  // Sky: black at the top to dark blue at the horizon, dithered.
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 80; ++x) {
      int level = y * 4 + ((x * 7 + y * 3) % 5);  // 0..68
      uint8_t ch = level < 20 ? ' ' : level < 36 ? 0xB0 : level < 52 ? 0xB1 : 0xB2;
      c.Put(x, y, ch, kBlue, kBlack);
    }
  // The moon: a disc of full and half blocks with a few craters.
  const int mx = 61, my = 6;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 80; ++x) {
      double dx = (x - mx) / 2.0, dyTop = y - my, dyBottom = y - my + 0.5;
      bool top = dx * dx + dyTop * dyTop <= 16.0;
      bool bottom = dx * dx + dyBottom * dyBottom <= 16.0;
      if (top && bottom) c.Put(x, y, 0xDB, kWhite, kBlack);
      else if (top) c.Put(x, y, 0xDF, kWhite, kBlack);
      else if (bottom) c.Put(x, y, 0xDC, kWhite, kBlack);
    }
  c.Put(58, 5, 0xB1, kLightGrey, kWhite & 7);
  c.Put(63, 7, 0xB1, kLightGrey, kWhite & 7);
  c.Put(60, 8, 0xB0, kLightGrey, kWhite & 7);
  // Hills: two layers of silhouette.
  for (int x = 0; x < 80; ++x) {
    int far = 15 + static_cast<int>(std::lround(1.5 * std::sin(x / 7.0) + std::sin(x / 3.1)));
    int near = 19 + static_cast<int>(std::lround(1.8 * std::sin(x / 11.0 + 2.0)));
    for (int y = far; y < kArtRows; ++y) c.Put(x, y, 0xDB, kBlue, kBlack);
    c.Put(x, far - 1, 0xDC, kBlue, c.At(x, far - 1)->bg);
    for (int y = near; y < kArtRows; ++y) c.Put(x, y, 0xDB, kGreen, kBlack);
    c.Put(x, near - 1, 0xDC, kGreen, kBlack);
    if ((x * 13) % 7 == 0) c.Put(x, near, 0xB2, kGreen, kBlack);
  }
  // The tower with lit windows.
  for (int y = 4; y < 21; ++y) c.Fill(14, y, 20, y, 0xDB, kDarkGrey, kBlack);
  for (int x = 13; x <= 21; x += 2) c.Put(x, 3, 0xDC, kDarkGrey, kBlack);
  c.Fill(13, 4, 21, 4, 0xDB, kDarkGrey, kBlack);
  c.Put(21, 5, 0xDF, kDarkGrey, kBlack);
  for (int y = 6; y < 20; y += 3) {
    c.Put(16, y, 0xDB, kBrown, kBlack);
    c.Put(18, y + 1, 0xDC, kYellow, kDarkGrey);
  }
  c.Fill(15, 20, 19, 20, 0xDB, kBlack, kBlack);
  c.Put(17, 19, 0xDC, kBrown, kDarkGrey);
  // Stars.
  Lcg rng{1994};
  for (int i = 0; i < 36; ++i) {
    int x = static_cast<int>(rng.Next(80)), y = static_cast<int>(rng.Next(11));
    Cell* cell = c.At(x, y);
    if (cell->ch != ' ' && cell->ch != 0xB0) continue;
    static const uint8_t kStars[] = {0xFA, 0xF9, '*', '+'};
    int kind = static_cast<int>(rng.Next(4));
    c.Put(x, y, kStars[kind], kind >= 2 ? kWhite : kLightGrey, kBlack);
  }
  AnsiWriter w;
  w.Reset();
  w.Csi("2J");
  std::vector<int> bottomUp;
  for (int y = kArtRows - 1; y >= 0; --y) bottomUp.push_back(y);
  EmitPositioned(w, c, bottomUp);
  // Caption: save the cursor, write it in the corner, come back.
  w.Csi("s");
  w.At(4, 23);
  w.Text(kLightGreen, kGreen, " moonrise over nerith ");
  w.Csi("u");
  w.Reset();
  w.At(1, 24);
  return w.out;
}

std::string Shades() {
  struct Shade {
    uint8_t ch, fg, bg;
  };
  // From night to ice: black, blue, light blue, cyan, white.
  static const Shade kRamp[] = {
      {' ', kBlack, kBlack},      {0xB0, kBlue, kBlack},      {0xB1, kBlue, kBlack},
      {0xB2, kBlue, kBlack},      {0xDB, kBlue, kBlack},      {0xB0, kLightBlue, kBlue},
      {0xB1, kLightBlue, kBlue},  {0xB2, kLightBlue, kBlue},  {0xB0, kLightCyan, kBlue},
      {0xB1, kLightCyan, kBlue},  {0xB2, kLightCyan, kBlue},  {0xB0, kWhite, kCyan},
      {0xB1, kWhite, kCyan},      {0xB2, kWhite, kCyan},      {0xDB, kWhite, kCyan},
      {0xB2, kLightCyan, kLightGrey & 7},
  };
  const int n = sizeof kRamp / sizeof kRamp[0];
  Canvas c(80, kArtRows);
  for (int y = 0; y < kArtRows; ++y)
    for (int x = 0; x < 80; ++x) {
      double fx = x / 2.0, fy = static_cast<double>(y);
      double v = std::sin(fx / 5.0) + std::sin(fy / 3.0) + std::sin((fx + fy) / 7.0) +
                 std::sin(std::sqrt((fx - 20) * (fx - 20) + (fy - 12) * (fy - 12)) / 3.0);
      int i = static_cast<int>((v + 4.0) / 8.0 * n);
      if (i < 0) i = 0;
      if (i >= n) i = n - 1;
      c.Put(x, y, kRamp[i].ch, kRamp[i].fg, kRamp[i].bg);
    }
  Frame(c, 27, 9, 51, 13, true, kWhite, kBlue, true);
  c.Write(32, 11, "S  H  A  D  E  S", kWhite, kBlue);
  c.Write(30, 12, "░▒▓ on three colours", kLightCyan, kBlue);
  return PositionedDocument(c);
}

// Bright backgrounds through the blink bit: blinking on a plain VGA, as
// meant with iCE colours on.
std::string Ice() {
  Canvas c(80, kArtRows);
  for (int y = 0; y < kArtRows; ++y)
    for (int x = 0; x < 80; ++x) {
      int band = (x / 5 + y / 3) % 8;
      static const uint8_t kBands[] = {kLightBlue, kLightCyan, kWhite, kLightCyan, kLightBlue, kBlue + 8, kLightMagenta, kLightBlue};
      uint8_t bg = kBands[band];
      uint8_t ch = (x + y) % 4 == 0 ? 0xB0 : ' ';
      c.Put(x, y, ch, kWhite, bg);
    }
  Frame(c, 13, 7, 67, 15, false, kBlue, kWhite, true);
  c.Write(29, 8, "i C E   c o l o u r s", kBlue, kWhite);
  c.Write(17, 10, "Every cell here has the blink bit set. On a plain", kBlack, kWhite);
  c.Write(17, 11, "VGA it blinks; with bright backgrounds chosen it", kBlack, kWhite);
  c.Write(17, 12, "glows, as the artist meant. Start quendal with", kBlack, kWhite);
  c.Write(17, 13, "--pc-ice=on to see it that way.", kRed, kWhite);
  return PositionedDocument(c);
}

// A tall piece for the 50-line view: a lighthouse on a cliff, 48 rows.
std::string Tower50() {
  const int rows = 48;
  Canvas c(79, rows);
  Lcg rng{50};
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 79; ++x) {
      if (rng.Next(40) == 0) c.Put(x, y, rng.Next(3) == 0 ? '+' : 0xFA, y < 12 ? kWhite : kLightGrey, kBlack);
      else if (y > 18) c.Put(x, y, y > 25 ? 0xB1 : 0xB0, kBlue, kBlack);
    }
  // Light beams from the lamp at row 9.
  for (int x = 0; x < 79; ++x) {
    int d = std::abs(x - 39);
    if (d < 3) continue;
    int spread = d / 12;
    for (int k = -spread; k <= spread; ++k) {
      int y = 9 + k;
      if (y >= 0 && y < rows) c.Put(x, y, d < 20 ? 0xB2 : 0xB1, kYellow, kBlack);
    }
  }
  // The tower: stripes of red and white, narrowing to the top.
  for (int y = 8; y < 38; ++y) {
    int half = 2 + (y - 8) / 6;
    int colour = ((y - 8) / 5) % 2 ? kRed : kWhite;
    c.Fill(39 - half, y, 39 + half, y, 0xDB, colour, kBlack);
    c.Put(39 + half, y, 0xDB, kDarkGrey, kBlack);  // the side away from the moon
  }
  c.Fill(36, 7, 42, 7, 0xDC, kDarkGrey, kBlack);
  c.Fill(37, 8, 41, 8, 0xDB, kYellow, kBlack);
  c.Fill(37, 9, 41, 9, 0xDB, kYellow, kBlack);
  c.Put(39, 9, 0xDB, kWhite, kBlack);
  c.Fill(37, 6, 41, 6, 0xDC, kRed, kBlack);
  c.Put(39, 5, 0xDC, kRed, kBlack);
  for (int y = 14; y < 38; y += 6) c.Put(39, y, 0xDB, kBrown, kBlack);
  // The cliff and the sea.
  for (int y = 36; y < rows; ++y)
    for (int x = 0; x < 79; ++x) {
      int edge = 58 - (y - 36) * 2 + static_cast<int>(rng.Next(3));
      if (x < edge) c.Put(x, y, y == 36 ? 0xDC : (x + y) % 5 == 0 ? 0xB2 : 0xDB, kBrown, kBlack);
      else c.Put(x, y, (x + y * 3) % 4 == 0 ? 0xF7 : 0xB0, kLightBlue, kBlue);
    }
  c.Write(2, rows - 2, " a tall piece for the 50-line view: F1 in the menu, then open it ", kYellow, kBrown);
  return LineDocument(c);
}

// Longer than the viewer keeps: a star catalogue of 430 lines.
std::string Chronicle() {
  static const char* kFirst[] = {"Al", "Be", "Cor", "Dra", "El", "Fen", "Gal", "Hy", "Ir", "Ka", "Lum", "Mir",
                                 "Nor", "Or", "Pel", "Qua", "Ren", "Sar", "Tel", "Ul", "Ves", "Wyr", "Yl", "Zan"};
  static const char* kSecond[] = {"adra", "enth", "ion", "ara", "oth", "uel", "ith", "anor", "essa", "ur", "imel", "orn"};
  static const char* kSuffix[] = {"", " Major", " Minor", " Prime", "'s Eye", " Borealis"};
  AnsiWriter w;
  w.Reset();
  w.Csi("2J");
  w.Text(kWhite, kBlack, "  THE STARS OVER NERITH");
  w.Text(kDarkGrey, kBlack, " · 420 stars, more than the viewer keeps");
  w.LineEnd();
  w.Text(kDarkGrey, kBlack, "  The viewer stores 16 pages. Scroll to the end to see where it stops.");
  w.LineEnd();
  w.LineEnd();
  Lcg rng{1616};
  int line = 3;
  for (int i = 1; i <= 420; ++i, ++line) {
    if (i % 40 == 1) {
      w.Text(kLightCyan, kBlack, "   No.  Name                      Asc.    Decl.   Mag.  Brightness");
      w.LineEnd();
      ++line;
    }
    std::string name = std::string(kFirst[rng.Next(24)]) + kSecond[rng.Next(12)] + kSuffix[rng.Next(6)];
    int ra = static_cast<int>(rng.Next(24 * 60));
    int dec = static_cast<int>(rng.Next(180)) - 90;
    int mag = static_cast<int>(rng.Next(60));  // tenths, 0.0 .. 5.9
    char buf[96];
    std::snprintf(buf, sizeof buf, "  %4d  %-24s %02dh%02dm  %+03d°   %d.%d  ", i, name.c_str(), ra / 60, ra % 60, dec,
                  mag / 10, mag % 10);
    int colour = mag < 10 ? kWhite : mag < 25 ? kYellow : mag < 45 ? kLightGrey : kDarkGrey;
    w.Text(i % 2 ? kLightGrey : kDarkGrey, kBlack, std::string_view(buf, 8));
    w.Text(colour, kBlack, std::string_view(buf + 8, std::strlen(buf) - 8));
    std::string bar;
    for (int k = 0; k < (60 - mag) / 5; ++k) bar += "■";
    w.Text(mag < 10 ? kYellow : mag < 30 ? kBrown : kDarkGrey, kBlack, bar);
    w.LineEnd();
  }
  w.LineEnd();
  w.Text(kLightRed, kBlack, "  You should not be able to read this line: it lies past the 16th page.");
  w.LineEnd();
  w.Reset();
  return w.out;
}

std::string InfoFile() {
  std::vector<std::string> lines = {
      "",
      "   ┌──────────────────────────────────────────────────────────────────┐",
      "   │  N E R I T H   presents   quendal  &  noctivane                  │",
      "   └──────────────────────────────────────────────────────────────────┘",
      "",
      "   This is a plain text file: no colours, no cursor movement, just the",
      "   characters of code page 437 and line ends. It shows how the viewer",
      "   pages ordinary text: 24 rows a page, one blank row at each seam.",
      "",
      "   THE RELEASE",
      "   ───────────",
      "   quendal ....... the document viewer you are using now",
      "   noctivane ..... a VGA show with a tracker module, flames and a moon",
      "",
      "   THE GROUP",
      "   ─────────",
      "   Tarn Veskel ........... code: the viewer and the player",
      "   Moth .................. block art: the splash and the panels",
      "   Ilse Marrow ........... the picture of the show",
      "   Kestrel Vane .......... music",
      "",
      "   KEYS",
      "   ────",
      "   Up/Down (H/P) a line, PgUp/PgDn (I/Q) 25 lines, Home/End (G/O) the",
      "   ends, Esc back to the menu. In the menu F1 (;) picks 25 or 50 lines.",
      "",
      "   THE CATALOGUE",
      "   ─────────────",
      "   QUENDAL.DAT lists the documents, one per line: the file name, the",
      "   author and the title, each ended by a semicolon. Up to 256 lines are",
      "   read, 80 characters of each. Add your own art by adding a line.",
      "",
      "   GREETINGS",
      "   ─────────",
      "   to the late-night modem crowd, the people who still draw in 80x25,",
      "   and everyone who reads an info file to the end.",
      "",
      "   ░▒▓█ nerith · winter 2026 █▓▒░",
  };
  std::string out;
  for (const std::string& l : lines) out += Cp437(l) + "\r\n";
  return out;
}

// A small emblem followed by the end-of-file mark and a trailing record of
// the kind art editors append: the viewer stops at the mark.
std::string WithTrailingRecord() {
  Canvas c(80, kArtRows);
  c.Fill(0, 0, 79, 23, ' ', kLightGrey, kBlack);
  static const char* kEmblem[] = {
      "██▄   ██",
      "███▄  ██",
      "██ ▀█▄██",
      "██   ▀██",
  };
  for (int i = 0; i < 4; ++i) {
    c.Write(37, 7 + i, kEmblem[i], kDarkGrey, kBlack);
    c.Write(36, 6 + i, kEmblem[i], kLightBlue, kBlack);
  }
  Frame(c, 23, 13, 57, 17, false, kDarkGrey, kBlack, false);
  c.Write(25, 14, "This file goes on after an", kLightGrey, kBlack);
  c.Write(25, 15, "end-of-file mark: a record of", kLightGrey, kBlack);
  c.Write(25, 16, "title and author you never see.", kLightGrey, kBlack);
  std::string body = PositionedDocument(c);
  std::string record(128, '\0');
  auto field = [&](size_t offset, size_t width, std::string_view text) {
    std::string padded(text);
    padded.resize(width, ' ');
    record.replace(offset, width, padded);
  };
  field(0, 5, "SAUCE");
  field(5, 2, "00");
  field(7, 35, "Emblem");
  field(42, 20, "Moth");
  field(62, 20, "Nerith");
  field(82, 8, "20261224");
  uint32_t size = static_cast<uint32_t>(body.size());
  for (int k = 0; k < 4; ++k) record[90 + k] = static_cast<char>((size >> (8 * k)) & 0xFF);
  record[94] = 1;  // character data
  record[95] = 1;  // ANSi
  record[96] = 80;  // width
  record[98] = 24;  // height
  return body + '\x1A' + record;
}

std::string Catalogue() {
  static const char* kLines[] = {
      "WELCOME.ANS;Nerith;Welcome, and the keys;",
      "COLOURS.ANS;Tarn Veskel;Colour chart, 16 x 8;",
      "CHARSET.ANS;Tarn Veskel;Code page 437;",
      "BOXES.ANS;Moth;Box drawing;",
      "MOONRISE.ANS;Moth;Moonrise over Nerith;",
      "SHADES.ANS;Moth;Shades;",
      "ICE.ANS;Moth;iCE colours (--pc-ice=on);",
      "TOWER50.ANS;Ilse Marrow;Lighthouse, for 50 lines;",
      "STARS.ANS;Kestrel Vane;The stars over Nerith (long);",
      "EMBLEM.ANS;Moth;Emblem, with a trailing record;",
      "NERITH.NFO;Nerith;About this release;",
      "LOST.ANS;Nobody;A file that is not there;",
  };
  std::string out;
  for (const char* l : kLines) out += std::string(l) + "\r\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_samples DIR\n");
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  struct Output {
    const char* name;
    std::string bytes;
  };
  const Output outputs[] = {
      {"QUENDAL.DAT", Catalogue()}, {"WELCOME.ANS", Welcome()},   {"COLOURS.ANS", Colours()},
      {"CHARSET.ANS", Charset()},   {"BOXES.ANS", Boxes()},       {"MOONRISE.ANS", Moonrise()},
      {"SHADES.ANS", Shades()},     {"ICE.ANS", Ice()},           {"TOWER50.ANS", Tower50()},
      {"STARS.ANS", Chronicle()},   {"EMBLEM.ANS", WithTrailingRecord()}, {"NERITH.NFO", InfoFile()},
  };
  for (const Output& o : outputs) {
    std::ofstream f(dir / o.name, std::ios::binary);
    f.write(o.bytes.data(), static_cast<std::streamsize>(o.bytes.size()));
    if (!f) {
      std::fprintf(stderr, "make_samples: cannot write %s\n", (dir / o.name).c_str());
      return 1;
    }
  }
  return 0;
}
