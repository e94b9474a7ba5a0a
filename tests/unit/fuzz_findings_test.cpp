// Inputs that the fuzz targets of tests/fuzz found to go wrong, each kept
// here once fixed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/options.h"

namespace {

// A bad option value is quoted in the error line; a line break or an
// escape sequence in it must neither split the line nor reach the
// terminal as a control sequence.
TEST(FuzzFindings, HostOptionErrorStaysOnePrintableLine) {
  struct Case {
    std::string arg;
    std::string shown;
  };
  const Case cases[] = {
      {"--pc-adapter=vga\nx", "vga\\x0Ax"},
      {"--pc-cpu=\x1b]0;title\x07", "\\x1B]0;title\\x07"},
      {"--pc-\x1b[2J", "\\x1B[2J"},
      {"--pc-sb=2\r20", "2\\x0D20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    pc::OptionsResult r = pc::ParseHostOptions({c.arg});
    ASSERT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.shown), std::string::npos) << r.error;
    for (char ch : r.error) EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F) << r.error;
  }
}

}  // namespace
