#include "platform/host/printable_line.h"

#include <cstdint>

namespace pc {

namespace {

void AppendEscaped(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

// The length of the well-formed UTF-8 sequence at `at` (shortest form, no
// surrogates) and its code point, or 0.
size_t Utf8Sequence(std::string_view s, size_t at, uint32_t& code) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(at);
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (length == 0 || at + length > s.size()) return 0;
  code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string PrintableLine(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size();) {
    auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x80) {
      if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
      else AppendEscaped(out, c);
      ++i;
      continue;
    }
    uint32_t code = 0;
    size_t length = Utf8Sequence(line, i, code);
    // C1 controls (U+0080 to U+009F) are escaped byte by byte, as is
    // anything that is not UTF-8.
    if (length == 0 || code < 0xA0) {
      size_t n = length == 0 ? 1 : length;
      for (size_t k = 0; k < n; ++k) AppendEscaped(out, static_cast<unsigned char>(line[i + k]));
      i += n;
      continue;
    }
    out.append(line.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace pc
