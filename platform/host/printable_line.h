// Host messages quote what came from outside: typed options, names of
// files in a drive or an archive. Such a name may hold a line break, a
// terminal's escape sequence or a C1 control (U+009B is a whole CSI to
// some terminals); each of those bytes is shown as \xNN, so that a message
// stays one line and cannot drive the terminal it is written to. Other
// UTF-8 text stays as it is; bytes that are no UTF-8 are shown escaped too.
#pragma once

#include <string>
#include <string_view>

namespace pc {

std::string PrintableLine(std::string_view line);

}  // namespace pc
