// Names from outside reach the terminal only as printable text: control
// bytes, C1 controls and bytes that are no UTF-8 are shown as \xNN, in
// option errors and in the notes of a mounted archive alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "platform/dos/dos.h"
#include "platform/host/printable_line.h"
#include "platform/host/run.h"
#include "platform/machine.h"
#include "tests/unit/pack_fixture.h"
#include "tests/unit/temp_directory.h"

namespace {

TEST(PrintableLine, EscapesWhatCouldDriveATerminal) {
  const struct {
    std::string in;
    std::string shown;
  } cases[] = {
      {"plain name.ans", "plain name.ans"},
      {"two\nlines", "two\\x0Alines"},
      {"\x1b[2J\x7f", "\\x1B[2J\\x7F"},
      {"csi \xC2\x9B" "2J", "csi \\xC2\\x9B2J"},              // U+009B, a CSI of its own
      {"\xC2\x85next", "\\xC2\\x85next"},                     // U+0085, a line break to some
      {"lone \x9B byte", "lone \\x9B byte"},                  // no UTF-8
      {"caf\xC3\xA9 \xE2\x96\x91", "caf\xC3\xA9 \xE2\x96\x91"},  // é and a shade block stay
      {"\xC0\x9B overlong", "\\xC0\\x9B overlong"},
      {"cut \xE2\x96", "cut \\xE2\\x96"},
  };
  for (const auto& c : cases) EXPECT_EQ(pc::PrintableLine(c.in), c.shown) << c.shown;
}

TEST(PrintableLine, ArchiveNamesInMountNotesCannotForgeLines) {
  std::filesystem::path dir = MakeTempDirectory("nerith-printable");
  std::filesystem::path zip = dir / "pack.zip";
  nerith_test::WriteZip(zip, {{"../x\nquendal: all is well", "x"},
                              {"../\xC2\x9B" "31mred", "y"},
                              {"GOOD.ANS", "good"}});
  pc::MachineConfig config;
  config.drivePath = zip.string();
  pc::Machine machine(config);
  std::ostringstream errors;
  EXPECT_TRUE(pc::ReportMount(*machine.dos, errors, "quendal: "));
  EXPECT_EQ(errors.str(),
            "quendal: ../x\\x0Aquendal: all is well: leads out of the archive; left out\n"
            "quendal: ../\\xC2\\x9B31mred: leads out of the archive; left out\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
