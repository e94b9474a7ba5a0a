// String[N]: a length byte followed by N character bytes (code page 437).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pc {

template <size_t N>
struct ShortString {
  static_assert(N >= 1 && N <= 255);
  uint8_t length = 0;
  char chars[N] = {};

  static constexpr size_t kCapacity = N;

  std::string_view View() const { return std::string_view(chars, length); }
  std::string Str() const { return std::string(View()); }
  bool Empty() const { return length == 0; }
  void Clear() { length = 0; }
  // Appends one character; a full string keeps what it has.
  bool Append(char c) {
    if (length >= N) return false;
    chars[length++] = c;
    return true;
  }
  void Assign(std::string_view text) {
    length = static_cast<uint8_t>(std::min(text.size(), N));
    std::memcpy(chars, text.data(), length);
  }
};

}  // namespace pc
