// Reader of the cell-art sources: text-mode pictures kept as two grids a
// person can read and edit, one of glyphs and one of colour codes.
//
//   image TitlePanel 80 8          name, width and height in cells
//   legend                         one line per colour code:
//     w 7F  white on light grey      code character, attribute (2 hex digits),
//     ...                            then free words
//   glyphs                         height lines |<width glyphs, UTF-8>|
//   colours                        height lines |<width colour codes>|
//
// The bars at both ends of a grid line keep trailing spaces visible. Glyphs
// are the Unicode forms of the code page 437 characters (the control range
// as its symbols: U+2191 for 18h). Lines starting with '#' are comments.
// Header-only so that the build-time generator and the tests that compare
// the generated tables with their sources read the files the same way.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console/cp437.h"

namespace cellart {

struct Cell {
  uint8_t character = 0x20;
  uint8_t attribute = 0x07;
};

struct Image {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<Cell> cells;  // row after row
};

// Decodes one UTF-8 sequence at text[pos]; returns false on a malformed one.
inline bool DecodeUtf8(const std::string& text, size_t& pos, char32_t& out) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = byte(pos);
  int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
  if (extra < 0) return false;
  char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    if (pos + i >= text.size() || (byte(pos + i) & 0xC0) != 0x80) return false;
    c = (c << 6) | (byte(pos + i) & 0x3F);
  }
  pos += extra + 1;
  out = c;
  return true;
}

// The text between the two bars of a grid line, or false without them.
inline bool GridContent(const std::string& line, std::string& content) {
  size_t first = line.find('|');
  size_t last = line.rfind('|');
  if (first == std::string::npos || last == first) return false;
  if (line.find_first_not_of(" \t") != first) return false;
  content = line.substr(first + 1, last - first - 1);
  return true;
}

// Parses a whole source text. On failure returns false with a message
// "LINE: what is wrong" in error.
inline bool ParseImage(const std::string& text, Image& image, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int lineNumber = 0;
  enum class Section { Header, Legend, Glyphs, Colours } section = Section::Header;
  std::map<char, uint8_t> legend;
  std::vector<std::string> glyphRows, colourRows;
  std::vector<int> glyphLines, colourLines;
  bool haveHeader = false;
  auto fail = [&](int at, const std::string& what) {
    error = std::to_string(at) + ": " + what;
    return false;
  };

  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string trimmed = line.substr(std::min(line.size(), line.find_first_not_of(" \t")));
    if (trimmed.empty() || trimmed[0] == '#') continue;
    std::istringstream words(trimmed);
    std::string keyword;
    words >> keyword;
    if (keyword == "image") {
      if (!(words >> image.name >> image.width >> image.height) || image.width <= 0 || image.height <= 0)
        return fail(lineNumber, "expected: image NAME WIDTH HEIGHT");
      haveHeader = true;
      continue;
    }
    if (keyword == "legend") { section = Section::Legend; continue; }
    if (keyword == "glyphs") { section = Section::Glyphs; continue; }
    if (keyword == "colours") { section = Section::Colours; continue; }
    switch (section) {
      case Section::Header:
        return fail(lineNumber, "unexpected text before a section: " + trimmed);
      case Section::Legend: {
        std::string code, attribute;
        words.clear();
        words.str(trimmed);
        words >> code >> attribute;
        if (code.size() != 1 || attribute.size() != 2 ||
            attribute.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          return fail(lineNumber, "expected: CODE HEX [words]");
        if (legend.count(code[0])) return fail(lineNumber, "colour code given twice: " + code);
        legend[code[0]] = static_cast<uint8_t>(std::stoi(attribute, nullptr, 16));
        break;
      }
      case Section::Glyphs:
      case Section::Colours: {
        std::string content;
        if (!GridContent(line, content)) return fail(lineNumber, "grid line must be |...|");
        auto& rows = section == Section::Glyphs ? glyphRows : colourRows;
        (section == Section::Glyphs ? glyphLines : colourLines).push_back(lineNumber);
        rows.push_back(content);
        break;
      }
    }
  }
  if (!haveHeader) return fail(lineNumber, "missing image line");
  if (static_cast<int>(glyphRows.size()) != image.height)
    return fail(lineNumber, "glyphs: " + std::to_string(glyphRows.size()) + " rows, expected " +
                                std::to_string(image.height));
  if (static_cast<int>(colourRows.size()) != image.height)
    return fail(lineNumber, "colours: " + std::to_string(colourRows.size()) + " rows, expected " +
                                std::to_string(image.height));

  image.cells.assign(static_cast<size_t>(image.width) * image.height, Cell{});
  for (int r = 0; r < image.height; ++r) {
    const std::string& glyphs = glyphRows[r];
    size_t pos = 0;
    int column = 0;
    while (pos < glyphs.size()) {
      char32_t c;
      if (!DecodeUtf8(glyphs, pos, c)) return fail(glyphLines[r], "malformed UTF-8");
      int code = pc::Cp437FromUnicode(c);
      if (code < 0) return fail(glyphLines[r], "glyph not in code page 437 at column " + std::to_string(column + 1));
      if (column < image.width) image.cells[r * image.width + column].character = static_cast<uint8_t>(code);
      ++column;
    }
    if (column != image.width)
      return fail(glyphLines[r], std::to_string(column) + " glyphs, expected " + std::to_string(image.width));
    const std::string& colours = colourRows[r];
    if (static_cast<int>(colours.size()) != image.width)
      return fail(colourLines[r], std::to_string(colours.size()) + " colour codes, expected " +
                                      std::to_string(image.width));
    for (int c = 0; c < image.width; ++c) {
      auto it = legend.find(colours[c]);
      if (it == legend.end())
        return fail(colourLines[r], std::string("colour code not in the legend: '") + colours[c] + "'");
      image.cells[r * image.width + c].attribute = it->second;
    }
  }
  return true;
}

inline bool LoadImage(const std::string& path, Image& image, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = path + ": cannot be read";
    return false;
  }
  std::stringstream text;
  text << file.rdbuf();
  if (!ParseImage(text.str(), image, error)) {
    error = path + ":" + error;
    return false;
  }
  return true;
}

}  // namespace cellart
