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

// Bytes from a module file (a name, a signature) or a file name, safe on a
// terminal: printable ASCII as it is, every other byte, the quote and the
// backslash as \xNN, so that no name can act on the terminal.
std::string PrintableText(std::string_view bytes);

// The result's meaning in words: "loaded", "cannot open the file", ...
const char* LoadResultText(uint8_t result);

// How many bytes the module in `file` takes by its own header, read as the
// loader reads it (bytes behind the file's end count as zero): the
// patterns that the order table names, then the data of every instrument
// record with a sample. A file shorter than that is cut short, or no
// module at all.
uint64_t DescribedModuleSize(std::string_view file);

}  // namespace modplayer
