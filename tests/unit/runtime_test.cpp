// The run time: text-file line rules, files of records, deferred and
// stopping I/O errors, the run-time stop, the heap calls, the command line
// and the generator.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "tests/unit/dos_fixture.h"

namespace {

using namespace pc;
using nerith_test::MountedDrive;

class Runtime : public MountedDrive {
 protected:
  // Runs `body` and gives the exit code it ended the program with, or -1
  // when it returned.
  static int ExitCodeOf(const std::function<void()>& body) {
    try {
      body();
    } catch (const ProgramExit& e) {
      return e.code;
    }
    return -1;
  }

  std::vector<std::string> ReadLines(const std::string& bytes) {
    Put("DOC.TXT", bytes);
    TextFile t;
    AssignText(t, "doc.txt");
    ResetText(t);
    std::vector<std::string> lines;
    while (!EndOfText(t)) {
      ShortString<80> line;
      ReadTextLine(t, line);
      lines.push_back(line.Str());
      if (lines.size() > 100) break;  // a reader that never ends
    }
    CloseText(t);
    return lines;
  }
};

TEST_F(Runtime, TextLinesFromBytes) {
  Boot();
  const std::string x80(80, 'x');
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF line ends", "a\r\nb\r\n", {"a", "b"}},
      {"no line end at the end", "a\r\nb", {"a", "b"}},
      {"CR alone ends a line", "a\rb\r", {"a", "b"}},
      {"a lone LF is an ordinary character", "a\nb\n", {"a\nb\n"}},
      {"empty lines", "a\r\n\r\n\rb", {"a", "", "", "b"}},
      {"only the LF right after CR belongs to it", "a\r\n\nb", {"a", "\nb"}},
      {"an empty file has no lines", "", {}},
      {"one line end is one empty line", "\r\n", {""}},
      {"nothing after 1Ah is read", "x\x1Ay\r\nz\r\n", {"x"}},
      {"1Ah first", "\x1A" "abc", {}},
      {"1Ah between CR and LF", "a\r\x1A\nb", {"a"}},
      {"a long line keeps 80 and skips the rest", std::string(100, 'x') + "\r\nB", {x80, "B"}},
      {"exactly 80", x80 + "\r\n", {x80}},
      {"a third semicolon past 80 is not seen", std::string(79, 'n') + ";;;\r\n", {std::string(79, 'n') + ";"}},
      {"CR LF split over two buffer fills", std::string(127, 'x') + "\r\ny", {x80, "y"}},
      {"1Ah in a later buffer fill", std::string(200, 'x') + "\x1A" "zz", {x80}},
      {"bytes above 127 and NUL are characters", std::string("\xB0\x00\xDB", 3) + "\r\n", {std::string("\xB0\x00\xDB", 3)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadLines(c.bytes), c.lines);
  }
}

TEST_F(Runtime, TextCharactersAreRawUpToTheEnd) {
  Put("ART.ANS", "\x1b[1mA\r\n\x1A" "hidden");
  Boot();
  TextFile t;
  AssignText(t, "ART.ANS");
  ResetText(t);
  std::string seen;
  while (!EndOfText(t)) seen += ReadTextChar(t);
  EXPECT_EQ(seen, "\x1b[1mA\r\n");
  EXPECT_EQ(ReadTextChar(t), '\x1A');  // at the end it stays at the end
  EXPECT_TRUE(EndOfText(t));
  CloseText(t);
}

TEST_F(Runtime, DeferredErrorsArePendingUntilIoResult) {
  Put("A.DAT", "abc");
  Boot();
  SetIoChecking(false);
  TextFile t;
  AssignText(t, "MISSING.DAT");
  ResetText(t);
  EXPECT_EQ(IoResult(), kDosFileNotFound);
  EXPECT_EQ(IoResult(), 0) << "reading the error clears it";

  // Later operations still run, and a later failure replaces the number.
  File f;
  AssignFile(f, "VERYLONGNAME.DAT");
  ResetFile(f, 1);
  File g;
  AssignFile(g, "A.DAT");
  ResetFile(g, 1);  // succeeds, leaving the pending number alone
  EXPECT_EQ(FileSizeOf(g), 3u);
  EXPECT_EQ(CurrentMachine().runtime->pendingError, kDosFileNotFound);
  char buf[8];
  BlockRead(f, buf, 1);  // f never opened
  EXPECT_EQ(IoResult(), kFileNotOpen);
  EXPECT_EQ(IoResult(), 0);
  CloseFile(g);
  EXPECT_EQ(IoResult(), 0);
}

TEST_F(Runtime, FailuresWithCheckingOnStopTheProgram) {
  Put("SHORT.DAT", "12345");
  config.freeMemory = 63999;
  Boot();
  const struct {
    const char* what;
    std::function<void()> body;
    int code;
  } cases[] = {
      {"open of a missing file",
       [] {
         File f;
         AssignFile(f, "NONE.DAT");
         ResetFile(f, 1);
       },
       kDosFileNotFound},
      {"a short block read",
       [] {
         File f;
         AssignFile(f, "SHORT.DAT");
         ResetFile(f, 1);
         char buf[64000];
         BlockRead(f, buf, sizeof buf);
       },
       kDiskReadError},
      {"a seek past the end, then the read",
       [] {
         File f;
         AssignFile(f, "SHORT.DAT");
         ResetFile(f, 1);
         SeekFile(f, 5u - 110332u);  // the payload position of a file that is too short
         char buf[16];
         BlockRead(f, buf, 1);
       },
       kDiskReadError},
      {"a file never assigned",
       [] {
         File f;
         ResetFile(f, 1);
       },
       kFileNotAssigned},
      {"close of a closed file",
       [] {
         File f;
         AssignFile(f, "SHORT.DAT");
         CloseFile(f);
       },
       kFileNotOpen},
      {"a text file not open for input",
       [] {
         TextFile t;
         AssignText(t, "SHORT.DAT");
         EndOfText(t);
       },
       kFileNotOpenForInput},
      {"erase of a missing file",
       [] {
         File f;
         AssignFile(f, "NONE.DAT");
         EraseFile(f);
       },
       kDosFileNotFound},
      {"the heap cannot give 64000 bytes", [] { GetMem(64000); }, kHeapOverflow},
      {"release of a block not in use",
       [] {
         char local[8];
         FreeMem(local, 8);
       },
       kInvalidPointer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CurrentMachine().runtime->stopLine.clear();
    SetIoChecking(true);
    EXPECT_EQ(ExitCodeOf(c.body), c.code);
    EXPECT_EQ(CurrentMachine().runtime->stopLine, "Runtime error " + std::to_string(c.code));
  }
}

// A write that the disk cannot take whole comes back short: error 101.
// The file size limit of a child process stands in for a full disk.
TEST_F(Runtime, ShortBlockWriteIsErrorOneHundredOne) {
  Boot();
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        limit.rlim_cur = 10;
        limit.rlim_max = 10;
        setrlimit(RLIMIT_FSIZE, &limit);
        File f;
        AssignFile(f, "FULL.DAT");
        RewriteFile(f, 1);
        try {
          BlockWrite(f, "0123456789abcdef", 16);
        } catch (const ProgramExit& e) {
          _exit(CurrentMachine().runtime->stopLine == "Runtime error 101" ? e.code : 1);
        }
        _exit(2);
      },
      testing::ExitedWithCode(kDiskWriteError), "");
  EXPECT_EQ(Get("FULL.DAT"), "0123456789");
}

TEST_F(Runtime, RecordFilesCountWholeRecords) {
  Put("REC.DAT", "AAAABBBBCC");
  Boot();
  File f;
  AssignFile(f, "rec.dat");
  ResetFile(f, 4);
  EXPECT_EQ(FileSizeOf(f), 2u);  // the last 2 bytes are no whole record
  char buf[12] = {};
  EXPECT_EQ(BlockReadCount(f, buf, 3), 2u);
  EXPECT_EQ(std::string(buf, 10), "AAAABBBBCC");
  EXPECT_EQ(FilePositionOf(f), 2u);
  SeekFile(f, 1);
  BlockRead(f, buf, 1);  // exact: no failure
  EXPECT_EQ(std::string(buf, 4), "BBBB");

  SetIoChecking(false);
  SeekFile(f, 0);
  BlockRead(f, buf, 3);
  EXPECT_EQ(IoResult(), kDiskReadError);
  ResetFile(f, 0);
  EXPECT_EQ(IoResult(), kDosInvalidFunction);
  SetIoChecking(true);

  // Rewrite creates and truncates; BlockWrite of 0 records leaves the file.
  File out;
  AssignFile(out, "OUT.DAT");
  RewriteFile(out, 2);
  BlockWrite(out, "xxyyzz", 3);
  BlockWrite(out, "", 0);
  EXPECT_EQ(FileSizeOf(out), 3u);
  CloseFile(out);
  EXPECT_EQ(Get("OUT.DAT"), "xxyyzz");
  RewriteFile(out, 128);
  CloseFile(out);
  EXPECT_EQ(Get("OUT.DAT"), "");
  EraseFile(out);
  EXPECT_FALSE(Exists("OUT.DAT"));
}

TEST_F(Runtime, FileModeDecidesHowResetOpens) {
  Put("PROG.BIN", "payload");
  config.readOnlyFiles = {"PROG.BIN"};
  Boot();
  EXPECT_EQ(FileMode(), kOpenReadWrite);
  SetIoChecking(false);
  File f;
  AssignFile(f, "PROG.BIN");
  ResetFile(f, 1);  // mode 2 on a read-only file
  EXPECT_EQ(IoResult(), kDosAccessDenied);
  FileMode() = kOpenRead;
  ResetFile(f, 1);
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(FileSizeOf(f), 7u);
  CloseFile(f);
  // Text files open for reading whatever the mode.
  FileMode() = kOpenReadWrite;
  TextFile t;
  AssignText(t, "PROG.BIN");
  ResetText(t);
  EXPECT_EQ(IoResult(), 0);
  CloseText(t);
}

TEST_F(Runtime, HeapCallsReportTheMachinesMemory) {
  config.freeMemory = 100000;
  Boot();
  EXPECT_EQ(MaxAvail(), 100000u);
  void* a = GetMem(64000);
  void* b = GetMem(1000);
  FreeMem(a, 64000);
  EXPECT_EQ(MemAvail(), 99000u);
  EXPECT_EQ(MaxAvail(), 64000u);  // the freed block, below b
  FreeMem(b, 1000);
  EXPECT_EQ(MaxAvail(), 100000u);
}

TEST_F(Runtime, CommandLineAndOwnPath) {
  Put(root / "quendal-binary", "exe");
  config.programName = "quendal.exe";
  config.selfPath = (root / "quendal-binary").string();
  config.arguments = {"/O", "two words"};
  Boot();
  EXPECT_EQ(ParamCount(), 2);
  EXPECT_EQ(ParamStr(0), "C:\\QUENDAL.EXE");
  EXPECT_EQ(ParamStr(1), "/O");
  EXPECT_EQ(ParamStr(2), "two words");
  EXPECT_EQ(ParamStr(3), "");
  EXPECT_EQ(ParamStr(-1), "");
  // The own path opens the executable.
  File self;
  AssignFile(self, ParamStr(0));
  ResetFile(self, 1);
  EXPECT_EQ(FileSizeOf(self), 3u);
  CloseFile(self);
}

TEST_F(Runtime, RandomRepeatsEveryRunAndStaysBelowTheBound) {
  auto draw = [this] {
    Boot();
    std::vector<uint16_t> values;
    for (int i = 0; i < 1000; ++i) values.push_back(Random(10));
    return values;
  };
  std::vector<uint16_t> first = draw();
  EXPECT_EQ(draw(), first);
  std::vector<int> seen(10, 0);
  for (uint16_t v : first) {
    ASSERT_LT(v, 10);
    ++seen[v];
  }
  for (int n : seen) EXPECT_GT(n, 50);  // every value comes, none dominates
  EXPECT_EQ(Random(0), 0);
  for (int i = 0; i < 100; ++i) EXPECT_LT(Random(65535), 65535);
}

}  // namespace
