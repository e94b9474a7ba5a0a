// A program touches no file it did not make: an exclusive create leaves a
// file of that name (in any case) as it is, a file with another hard link
// is never written, and the files a run made can be taken away again
// without touching one that has come in their place.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/unit/dos_fixture.h"

namespace {

using namespace pc;
using namespace nerith_test;

class DosMadeFiles : public MountedDrive {};

TEST_F(DosMadeFiles, ExclusiveCreateLeavesAnyFileOfThatNameAlone) {
  Put("murkeld", "the user's");
  std::filesystem::create_directory(drive / "Folder");
  Boot();
  uint16_t h = 0;
  for (const char* name : {"MURKELD.", "Murkeld", "FOLDER"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(DosCreateNew(name, h), kDosFileExists);
  }
  EXPECT_EQ(Get("murkeld"), "the user's");
  EXPECT_TRUE(machine->dos->FilesMade().empty());

  ASSERT_EQ(DosCreateNew("NEW.DAT", h), kDosOk);
  uint32_t done = 0;
  EXPECT_EQ(DosWrite(h, "new", 3, done), kDosOk);
  DosClose(h);
  EXPECT_EQ(Get("NEW.DAT"), "new");
  EXPECT_EQ(machine->dos->FilesMade(), std::vector<std::string>{drive.string() + "/NEW.DAT"});
  EXPECT_EQ(DosCreateNew("new.dat", h), kDosFileExists) << "its own file too, once made";
}

TEST_F(DosMadeFiles, FileWithAnotherHardLinkIsNeverWritten) {
  Put(root / "outside.txt", "outside the drive");
  ASSERT_EQ(link((root / "outside.txt").c_str(), (drive / "MURKELD").c_str()), 0);
  Boot();
  uint16_t h = 0;
  EXPECT_EQ(DosCreate("MURKELD.", h), kDosAccessDenied);
  ASSERT_EQ(DosOpen("MURKELD.", kOpenReadWrite, h), kDosOk) << "it still opens, as a read-only file does";
  uint32_t done = 0;
  EXPECT_EQ(DosWrite(h, "x", 1, done), kDosAccessDenied);
  EXPECT_EQ(DosWrite(h, "", 0, done), kDosAccessDenied) << "nor truncated by a write of 0 bytes";
  char buffer[32] = {};
  EXPECT_EQ(DosRead(h, buffer, sizeof buffer, done), kDosOk);
  EXPECT_EQ(std::string(buffer, done), "outside the drive");
  DosClose(h);
  EXPECT_EQ(Get(root / "outside.txt"), "outside the drive");
  EXPECT_EQ(std::filesystem::hard_link_count(root / "outside.txt"), 2u);
}

TEST_F(DosMadeFiles, FilesMadeAreRemovedUnlessReplacedOrErased) {
  Put("OLD.DAT", "old");
  Boot();
  std::vector<std::pair<std::string, bool>> told;
  machine->dos->fileMadeObserver = [&told](const std::string& path, bool made) { told.push_back({path, made}); };
  uint16_t h = 0;
  for (const char* name : {"A.TMP", "B.TMP", "C.TMP", "OLD.DAT"}) {
    ASSERT_EQ(DosCreate(name, h), kDosOk) << name;
    DosClose(h);
  }
  EXPECT_EQ(machine->dos->FilesMade().size(), 3u) << "a file truncated was not made by the run";
  EXPECT_EQ(DosErase("A.TMP"), kDosOk);
  // Someone else's file in the place of one the run made is left alone.
  std::filesystem::remove(drive / "B.TMP");
  Put("B.TMP", "someone else's");
  machine->dos->RemoveFilesMade();
  EXPECT_EQ(Get("B.TMP"), "someone else's");
  EXPECT_FALSE(Exists("C.TMP"));
  EXPECT_EQ(Get("OLD.DAT"), "");
  EXPECT_TRUE(machine->dos->FilesMade().empty());
  std::string base = drive.string() + "/";
  EXPECT_EQ(told, (std::vector<std::pair<std::string, bool>>{{base + "A.TMP", true},
                                                              {base + "B.TMP", true},
                                                              {base + "C.TMP", true},
                                                              {base + "A.TMP", false},
                                                              {base + "B.TMP", false},
                                                              {base + "C.TMP", false}}));
}

}  // namespace
