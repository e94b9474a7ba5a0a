// A readable account of what the loader made of a module, for the modplay
// tool and for people checking a damaged file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace modplayer {

// Describes the song now loaded, as left by a LoadModule that gave
// `result`; for a failed load only the name and the result.
std::string DescribeModule(std::string_view displayName, uint8_t result);

// The result's meaning in words: "loaded", "cannot open the file", ...
const char* LoadResultText(uint8_t result);

}  // namespace modplayer
