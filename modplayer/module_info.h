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

// How many bytes the module in `file` takes by its own header, read as the
// loader reads it (bytes behind the file's end count as zero): the
// patterns that the order table names, then the data of every instrument
// record with a sample. A file shorter than that is cut short, or no
// module at all.
uint64_t DescribedModuleSize(std::string_view file);

}  // namespace modplayer
