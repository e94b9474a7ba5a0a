// DOS on a mounted host directory: the 8.3 name mapping, confinement to the
// mount, open modes, the read-only attribute, handles and file services.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/dos/dos.h"
#include "tests/unit/dos_fixture.h"

namespace {

using namespace pc;
using nerith_test::MountedDrive;
using nerith_test::ReadThroughDos;

struct ParseCase {
  const char* path;
  uint16_t error;
  const char* canonical;  // when error is kDosOk
};

TEST(DosNames, ParseToCanonical83) {
  const ParseCase cases[] = {
      {"quendal.dat", kDosOk, "\\QUENDAL.DAT"},
      {"C:\\Docs\\Art.ans", kDosOk, "\\DOCS\\ART.ANS"},
      {"c:/docs/art.ans", kDosOk, "\\DOCS\\ART.ANS"},
      {"C:DOCS\\ART.ANS", kDosOk, "\\DOCS\\ART.ANS"},
      {"MURKELD.", kDosOk, "\\MURKELD"},
      {"Murkeld", kDosOk, "\\MURKELD"},
      {"ABCDEFGH.XYZ", kDosOk, "\\ABCDEFGH.XYZ"},
      {"A-B_C~1!.$$$", kDosOk, "\\A-B_C~1!.$$$"},
      {"\x82t\x82.txt", kDosOk, "\\\x82T\x82.TXT"},
      {".\\A.TXT", kDosOk, "\\A.TXT"},
      {"..\\..\\X", kDosOk, "\\X"},
      {"DIR\\..\\..\\X", kDosOk, "\\X"},
      {"A\\B\\..\\C", kDosOk, "\\A\\C"},
      {"/etc/passwd", kDosOk, "\\ETC\\PASSWD"},
      {"C:\\", kDosOk, "\\"},
      {"D:\\X", kDosPathNotFound, nullptr},
      {"a:X", kDosPathNotFound, nullptr},
      {"", kDosFileNotFound, nullptr},
      {"C:", kDosFileNotFound, nullptr},
      {"VERYLONGNAME", kDosFileNotFound, nullptr},
      {"VERYLONGNAME.DAT", kDosFileNotFound, nullptr},
      {"ABC.TEXT", kDosFileNotFound, nullptr},
      {"A.B.C", kDosFileNotFound, nullptr},
      {".TXT", kDosFileNotFound, nullptr},
      {"...", kDosFileNotFound, nullptr},
      {"A*.TXT", kDosFileNotFound, nullptr},
      {"A?", kDosFileNotFound, nullptr},
      {"A B", kDosFileNotFound, nullptr},
      {"ART.ANS ", kDosOk, "\\ART.ANS"},  // trailing spaces are padding
      {"ART .ANS", kDosOk, "\\ART.ANS"},
      {" ART.ANS", kDosFileNotFound, nullptr},
      {"   ", kDosFileNotFound, nullptr},
      {"A:B", kDosPathNotFound, nullptr},  // drive A:
      {"AB:C", kDosFileNotFound, nullptr},
      {"A|B", kDosFileNotFound, nullptr},
      {"A\"B", kDosFileNotFound, nullptr},
      {"LONGDIRNAME\\A", kDosPathNotFound, nullptr},
      {"A\\\\B", kDosPathNotFound, nullptr},
      {"DIR\\", kDosFileNotFound, nullptr},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.path);
    DosPath p;
    EXPECT_EQ(ParseDosPath(c.path, p), c.error);
    if (c.error == kDosOk) {
      EXPECT_EQ(p.Canonical(), c.canonical);
    }
  }
  // A NUL byte inside a name never reaches the host as a shorter name.
  DosPath p;
  EXPECT_EQ(ParseDosPath(std::string_view("A\0B.TXT", 7), p), kDosFileNotFound);
}


class DosMount : public MountedDrive {
 protected:
  void SetUp() override {
    MountedDrive::SetUp();
    Put("quendal.dat", "catalogue");
    Put("Docs/Art.ans", "art");
    Put("ETC/PASSWD", "inside");
    Put("UPPER.TXT", "exact");
    Put("upper.txt", "lower");
    Put("long_file_name.txt", "long");
    Put(root / "SECRET.TXT", "outside");
    Put(root / "outside" / "SECRET.TXT", "outside");
    std::filesystem::create_symlink(root / "SECRET.TXT", drive / "LINK.TXT");
    std::filesystem::create_symlink(root / "outside", drive / "OUT");
    Boot();
  }
};

TEST_F(DosMount, NamesFindHostEntriesAndNothingOutside) {
  const struct {
    const char* path;
    uint16_t error;
    const char* content;
  } cases[] = {
      {"QUENDAL.DAT", kDosOk, "catalogue"},
      {"quendal.dat", kDosOk, "catalogue"},
      {"Quendal.Dat", kDosOk, "catalogue"},
      {"C:\\DOCS\\ART.ANS", kDosOk, "art"},
      {"docs/art.ans", kDosOk, "art"},
      {"DOCS\\..\\QUENDAL.DAT", kDosOk, "catalogue"},
      {"/etc/passwd", kDosOk, "inside"},
      {"UPPER.TXT", kDosOk, "exact"},  // of two host spellings the exact one wins
      {"..\\SECRET.TXT", kDosFileNotFound, ""},
      {"..\\..\\..\\SECRET.TXT", kDosFileNotFound, ""},
      {"..\\OUTSIDE\\SECRET.TXT", kDosPathNotFound, ""},
      {"LINK.TXT", kDosFileNotFound, ""},        // links are not followed
      {"OUT\\SECRET.TXT", kDosPathNotFound, ""},  // not even to a directory
      {"long_file_name.txt", kDosFileNotFound, ""},
      {"LONG_FIL.TXT", kDosFileNotFound, ""},  // a cut long name is not its alias
      {"LONG_F~1.TXT", kDosOk, "long"},
      {"D:QUENDAL.DAT", kDosPathNotFound, ""},
      {"DOCS", kDosAccessDenied, ""},
      {"C:\\", kDosAccessDenied, ""},
      {"MISSING.DAT", kDosFileNotFound, ""},
      {"NOWHERE\\ART.ANS", kDosPathNotFound, ""},
      {"QUENDAL.DAT\\X", kDosPathNotFound, ""},  // a file is no directory
      {"NUL", kDosOk, ""},
      {"DOCS\\NUL.TXT", kDosOk, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string content;
    EXPECT_EQ(ReadThroughDos(c.path, content), c.error);
    EXPECT_EQ(content, c.content);
  }
}

TEST_F(DosMount, CreateAndEraseStayInsideTheMount) {
  uint16_t h = 0;
  // A link of the very name is refused rather than written through.
  EXPECT_EQ(DosCreate("LINK.TXT", h), kDosAccessDenied);
  EXPECT_EQ(DosErase("LINK.TXT"), kDosFileNotFound);
  EXPECT_EQ(DosCreate("OUT\\SECRET.TXT", h), kDosPathNotFound);
  EXPECT_EQ(DosErase("..\\SECRET.TXT"), kDosFileNotFound);
  EXPECT_EQ(DosCreate("VERYLONGNAME.DAT", h), kDosFileNotFound);
  EXPECT_EQ(DosCreate("DOCS", h), kDosAccessDenied);
  EXPECT_EQ(DosErase("DOCS"), kDosAccessDenied);
  EXPECT_EQ(Get(root / "SECRET.TXT"), "outside");
  EXPECT_EQ(Get(root / "outside" / "SECRET.TXT"), "outside");
  EXPECT_TRUE(Exists("LINK.TXT"));

  // "../x" creates in the root of the mount, under its DOS spelling.
  ASSERT_EQ(DosCreate("..\\new.dat", h), kDosOk);
  EXPECT_EQ(DosClose(h), kDosOk);
  EXPECT_TRUE(Exists("NEW.DAT"));
  EXPECT_FALSE(Exists(root / "new.dat"));
  EXPECT_FALSE(Exists(root / "NEW.DAT"));

  // An existing file keeps its host spelling when it is truncated.
  ASSERT_EQ(DosCreate("QUENDAL.DAT", h), kDosOk);
  DosClose(h);
  EXPECT_TRUE(Exists("quendal.dat"));
  EXPECT_FALSE(Exists("QUENDAL.DAT"));
  EXPECT_EQ(Get("quendal.dat"), "");

  EXPECT_EQ(DosErase("docs\\art.ans"), kDosOk);
  EXPECT_FALSE(Exists("Docs/Art.ans"));
  EXPECT_EQ(DosErase("docs\\art.ans"), kDosFileNotFound);
}

class DosFiles : public MountedDrive {};

TEST_F(DosFiles, OpenModesDecideReadAndWrite) {
  Put("DATA.BIN", "0123456789");
  Boot();
  const struct {
    uint8_t mode;
    uint16_t openError;
    uint16_t readError;
    uint16_t writeError;
  } cases[] = {
      {kOpenRead, kDosOk, kDosOk, kDosAccessDenied},
      {kOpenWrite, kDosOk, kDosAccessDenied, kDosOk},
      {kOpenReadWrite, kDosOk, kDosOk, kDosOk},
      {kOpenReadWrite | 0x40, kDosOk, kDosOk, kDosOk},  // sharing bits are ignored
      {3, kDosInvalidAccessCode, 0, 0},
      {7, kDosInvalidAccessCode, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    uint16_t h = 0;
    ASSERT_EQ(DosOpen("data.bin", c.mode, h), c.openError);
    if (c.openError != kDosOk) continue;
    char buf[4];
    uint32_t done = 99;
    EXPECT_EQ(DosRead(h, buf, 2, done), c.readError);
    EXPECT_EQ(done, c.readError == kDosOk ? 2u : 0u);
    EXPECT_EQ(DosWrite(h, "ab", 2, done), c.writeError);
    EXPECT_EQ(DosClose(h), kDosOk);
  }
  // The two writes that were allowed both went to bytes 0-1 and 2-3.
  EXPECT_EQ(Get("DATA.BIN").substr(0, 4), "abab");
}

TEST_F(DosFiles, ReadOnlyAttributeFromTheMachine) {
  Put("Murkeld", "module");
  config.readOnlyFiles = {"C:\\MURKELD."};
  Boot();
  uint16_t h = 0;
  uint8_t attr = 0;
  ASSERT_EQ(DosGetAttributes("murkeld", attr), kDosOk);
  EXPECT_EQ(attr & kAttrReadOnly, kAttrReadOnly);
  EXPECT_EQ(DosOpen("MURKELD.", kOpenReadWrite, h), kDosAccessDenied);
  EXPECT_EQ(DosOpen("MURKELD.", kOpenWrite, h), kDosAccessDenied);
  EXPECT_EQ(DosCreate("MURKELD.", h), kDosAccessDenied);
  EXPECT_EQ(DosErase("MURKELD."), kDosAccessDenied);
  ASSERT_EQ(DosOpen("MURKELD.", kOpenRead, h), kDosOk);
  DosClose(h);
  EXPECT_EQ(Get("Murkeld"), "module");
}

// A host file without write permission opens in mode 2 and only the write
// fails. Root may write anything, so the check runs as an ordinary user in
// a child process when the tests run as root.
TEST_F(DosFiles, HostReadOnlyFileOpensForReadWriteButRefusesTheWrite) {
  Put("PICTURE.DAT", "pixels");
  std::filesystem::permissions(drive / "PICTURE.DAT", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::group_read |
                                                          std::filesystem::perms::others_read);
  std::filesystem::permissions(root, std::filesystem::perms::all);
  std::filesystem::permissions(drive, std::filesystem::perms::all);
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
        Boot();
        uint16_t h = 0;
        if (DosOpen("picture.dat", kOpenReadWrite, h) != kDosOk) _exit(1);
        char buf[8];
        uint32_t done = 0;
        if (DosRead(h, buf, 6, done) != kDosOk || done != 6 || std::memcmp(buf, "pixels", 6) != 0) _exit(2);
        if (DosWrite(h, "x", 1, done) != kDosAccessDenied || done != 0) _exit(3);
        if (DosWrite(h, "", 0, done) != kDosAccessDenied) _exit(4);  // no truncation either
        DosClose(h);
        uint8_t attr = 0;
        if (DosGetAttributes("PICTURE.DAT", attr) != kDosOk || !(attr & kAttrReadOnly)) _exit(5);
        if (DosErase("PICTURE.DAT") != kDosAccessDenied) _exit(6);
        if (DosCreate("PICTURE.DAT", h) != kDosAccessDenied) _exit(7);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(Get("PICTURE.DAT"), "pixels");
}

TEST_F(DosFiles, ProgramsOwnPathMapsToItsExecutable) {
  Put(root / "noctivane.bin", "image+payload");
  config.selfPath = (root / "noctivane.bin").string();
  config.programName = "NOCTIVAN.EXE";
  Boot();
  std::string content;
  EXPECT_EQ(ReadThroughDos("C:\\NOCTIVAN.EXE", content), kDosOk);
  EXPECT_EQ(content, "image+payload");
  EXPECT_EQ(ReadThroughDos("c:/noctivan.exe", content), kDosOk);

  // Mode 2 opens it, as every open of the show does; writing is refused
  // and so are truncation and erasure: it is the host's executable.
  uint16_t h = 0;
  ASSERT_EQ(DosOpen("C:\\NOCTIVAN.EXE", kOpenReadWrite, h), kDosOk);
  uint32_t size = 0;
  EXPECT_EQ(DosFileSize(h, size), kDosOk);
  EXPECT_EQ(size, 13u);
  uint32_t done = 0;
  EXPECT_EQ(DosWrite(h, "x", 1, done), kDosAccessDenied);
  DosClose(h);
  EXPECT_EQ(DosCreate("NOCTIVAN.EXE", h), kDosAccessDenied);
  EXPECT_EQ(DosErase("NOCTIVAN.EXE"), kDosAccessDenied);
  EXPECT_EQ(Get(root / "noctivane.bin"), "image+payload");
}

TEST_F(DosFiles, CreateWriteSeekReadTruncate) {
  Boot();
  uint16_t h = 0;
  ASSERT_EQ(DosCreate("NEW.DAT", h), kDosOk);
  uint32_t done = 0, pos = 0;
  ASSERT_EQ(DosWrite(h, "hello world", 11, done), kDosOk);
  EXPECT_EQ(done, 11u);

  const struct {
    uint32_t offset;
    SeekOrigin origin;
    uint16_t error;
    uint32_t position;
    const char* next;  // the bytes read from there (up to 5)
  } seeks[] = {
      {6, SeekOrigin::Start, kDosOk, 6, "world"},
      {static_cast<uint32_t>(-5), SeekOrigin::End, kDosOk, 6, "world"},
      {static_cast<uint32_t>(-11), SeekOrigin::Current, kDosOk, 0, "hello"},  // from 11 after the read
      {static_cast<uint32_t>(-12), SeekOrigin::End, kDosInvalidFunction, 0, nullptr},
      {100, SeekOrigin::Start, kDosOk, 100, ""},  // past the end: allowed, reads nothing
      {0xFFFFFFF0u, SeekOrigin::Start, kDosOk, 0xFFFFFFF0u, ""},
  };
  for (const auto& s : seeks) {
    SCOPED_TRACE(s.position);
    if (s.origin == SeekOrigin::Current) {
      ASSERT_EQ(DosSeek(h, 11, SeekOrigin::Start, pos), kDosOk);
    }
    ASSERT_EQ(DosSeek(h, s.offset, s.origin, pos), s.error);
    if (s.error != kDosOk) continue;
    EXPECT_EQ(pos, s.position);
    char buf[5];
    ASSERT_EQ(DosRead(h, buf, 5, done), kDosOk);
    EXPECT_EQ(std::string(buf, done), s.next);
  }

  // A write of 0 bytes sets the end of the file at the position.
  ASSERT_EQ(DosSeek(h, 5, SeekOrigin::Start, pos), kDosOk);
  ASSERT_EQ(DosWrite(h, "", 0, done), kDosOk);
  uint32_t size = 0;
  EXPECT_EQ(DosFileSize(h, size), kDosOk);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(DosClose(h), kDosOk);
  EXPECT_EQ(Get("NEW.DAT"), "hello");

  // Create again: truncated to nothing.
  ASSERT_EQ(DosCreate("new.dat", h), kDosOk);
  DosClose(h);
  EXPECT_EQ(Get("NEW.DAT"), "");
}

TEST_F(DosFiles, HandleTableLimitsAndReuse) {
  Put("A.TXT", "a");
  Boot();
  std::vector<uint16_t> open;
  uint16_t h = 0;
  while (DosOpen("A.TXT", kOpenRead, h) == kDosOk) open.push_back(h);
  ASSERT_EQ(open.size(), static_cast<size_t>(kHandleCount - kFirstFileHandle));
  EXPECT_EQ(open.front(), kFirstFileHandle);
  EXPECT_EQ(DosOpen("A.TXT", kOpenRead, h), kDosTooManyOpenFiles);
  EXPECT_EQ(DosCreate("B.TXT", h), kDosTooManyOpenFiles);
  EXPECT_FALSE(Exists("B.TXT"));

  // The lowest free number comes back first.
  ASSERT_EQ(DosClose(open[4]), kDosOk);
  ASSERT_EQ(DosOpen("A.TXT", kOpenRead, h), kDosOk);
  EXPECT_EQ(h, open[4]);

  uint32_t done = 0, pos = 0;
  char buf[1];
  for (uint16_t bad : {static_cast<uint16_t>(kHandleCount), static_cast<uint16_t>(999)}) {
    EXPECT_EQ(DosClose(bad), kDosInvalidHandle);
    EXPECT_EQ(DosRead(bad, buf, 1, done), kDosInvalidHandle);
    EXPECT_EQ(DosWrite(bad, buf, 1, done), kDosInvalidHandle);
    EXPECT_EQ(DosSeek(bad, 0, SeekOrigin::Start, pos), kDosInvalidHandle);
  }
  ASSERT_EQ(DosClose(open[0]), kDosOk);
  EXPECT_EQ(DosClose(open[0]), kDosInvalidHandle) << "closed twice";
  EXPECT_EQ(DosRead(open[0], buf, 1, done), kDosInvalidHandle);
}

// Long host names open under their aliases, in any case, as directories
// too; links take no alias, and the alias of a name does not change when an
// unrelated file comes and goes.
TEST_F(DosFiles, LongHostNamesOpenByTheirAliases) {
  Put("we-BlockDaniels.ans", "daniels");
  Put("we-BlockParty.ans", "party");
  Put("upper.txt", "lower");
  Put("UPPER.TXT", "exact");
  Put("Art Pack 2024/long inner name.nfo", "inner");
  Put(root / "secret file.txt", "outside");
  std::filesystem::create_symlink(root / "secret file.txt", drive / "a linked file.txt");
  Boot();
  const struct {
    const char* path;
    uint16_t error;
    const char* content;
  } cases[] = {
      {"WE-BLO~1.ANS", kDosOk, "daniels"},
      {"we-blo~2.ans", kDosOk, "party"},
      {"UPPER.TXT", kDosOk, "exact"},
      {"UPPER~1.TXT", kDosOk, "lower"},  // the other spelling is no longer out of reach
      {"ARTPAC~1\\LONGIN~1.NFO", kDosOk, "inner"},
      {"c:/artpac~1/longin~1.nfo", kDosOk, "inner"},
      {"ALINKE~1.TXT", kDosFileNotFound, ""},
      {"WE-BLO~3.ANS", kDosFileNotFound, ""},
      {"ARTPAC~1", kDosAccessDenied, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string content;
    EXPECT_EQ(ReadThroughDos(c.path, content), c.error);
    EXPECT_EQ(content, c.content);
  }

  // Create by alias truncates the long-named file; erase by alias removes it.
  uint16_t h = 0;
  uint32_t done = 0;
  ASSERT_EQ(DosCreate("WE-BLO~2.ANS", h), kDosOk);
  ASSERT_EQ(DosWrite(h, "new", 3, done), kDosOk);
  DosClose(h);
  EXPECT_EQ(Get("we-BlockParty.ans"), "new");
  Put("zz unrelated long name.txt", "z");
  std::string content;
  EXPECT_EQ(ReadThroughDos("WE-BLO~1.ANS", content), kDosOk);
  EXPECT_EQ(content, "daniels");
  EXPECT_EQ(DosErase("we-blo~1.ans"), kDosOk);
  EXPECT_FALSE(Exists("we-BlockDaniels.ans"));
  EXPECT_EQ(Get(root / "secret file.txt"), "outside");
}

TEST_F(DosFiles, UnusableMountReachesNothing) {
  config.drivePath = (root / "no-such-dir").string();
  Boot();
  uint16_t h = 0;
  EXPECT_EQ(DosOpen("A.TXT", kOpenRead, h), kDosPathNotFound);
  EXPECT_EQ(DosCreate("A.TXT", h), kDosPathNotFound);
  EXPECT_FALSE(Exists(root / "A.TXT"));
}

}  // namespace

namespace {

// Random paths built from the characters that matter to the parser: every
// accepted path has valid canonical parts, and creating it never makes
// anything outside the mount.
TEST_F(DosFiles, RandomPathsStayInsideTheMount) {
  Put("SUB/FILE.TXT", "x");
  Boot();
  const std::string tokens[] = {"..", ".", "\\", "/", "C:", "d:", ":", "sub", "a", "B.TX", "LONGNAME9", "*",
                                " ", "~", "\x82", std::string(1, '\0'), "..\\..\\", "/etc/"};
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  size_t accepted = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string path;
    size_t length = next() % 10;
    for (size_t k = 0; k < length; ++k) path += tokens[next() % std::size(tokens)];
    if (next() % 4 == 0) path = "SUB\\" + path;
    DosPath parsed;
    if (ParseDosPath(path, parsed) != kDosOk) continue;
    ++accepted;
    for (const std::string& part : parsed.parts) {
      ASSERT_EQ(CanonicalDosName(part), part) << path;
    }
    uint16_t h = 0;
    if (DosCreate(path, h) == kDosOk) DosClose(h);
  }
  EXPECT_GT(accepted, 100u);
  // Only the drive and the files made inside it exist under the test root.
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    EXPECT_EQ(entry.path(), drive);
  }
}

}  // namespace
