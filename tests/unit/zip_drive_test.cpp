// ZIP archives as drives: files read from memory under their short names,
// a write-protected disk, and damaged or hostile archives.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/dos/dos.h"
#include "platform/dos/zip_library.h"
#include "platform/dos/zip_volume.h"
#include "tests/unit/dos_fixture.h"
#include "tests/unit/pack_fixture.h"
#include "tests/unit/temp_directory.h"

namespace {

using namespace pc;
using namespace nerith_test;

// An archive's path in a fresh directory of its own (removed with it).
std::filesystem::path TempZip() { return MakeTempDirectory("nerith-zip") / "pack.zip"; }


// Everything under the test's root, to show that a mount wrote nothing.
std::set<std::string> Tree(const std::filesystem::path& root) {
  // The set holds paths only, so comparing two of them shows files that were added, removed or
  // renamed, not changed contents.
  std::set<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) out.insert(e.path().string());
  return out;
}

// Fixture for tests that boot a machine with an archive as its drive. The archive lies inside the
// test's root, so it belongs to the snapshot that TearDown compares with the tree after the test.
// A test either passes entries to Mount, or writes the bytes itself and then calls MountFile.
class ZipDrive : public MountedDrive {
 protected:
  void Mount(const std::vector<ZipEntry>& entries) {
    WriteZip(Archive(), entries);
    MountFile();
  }
  // Needs the archive to be at Archive() already. It may be called more than once in a test: each
  // call takes a new snapshot and boots again.
  void MountFile() {
    config.drivePath = Archive().string();
    // Taken after the archive is written and before the boot, so that the archive counts as
    // present and whatever the boot creates shows up as a difference.
    before = Tree(root);
    Boot();
  }
  std::filesystem::path Archive() const { return root / "pack.zip"; }
  void TearDown() override {
    // An empty snapshot means that the test never mounted anything, so there is nothing to
    // compare.
    if (!before.empty()) {
      EXPECT_EQ(Tree(root), before) << "the mount changed files on the host";
    }
    MountedDrive::TearDown();
  }
  std::set<std::string> before;
};

TEST_F(ZipDrive, FilesOpenUnderTheirShortNames) {
  // 70000 is more than 65535, so a size or position kept in 16 bits would fail the checks below.
  std::string big(70000, 'x');
  // "Sub Folder/" has an entry of its own, while other/deep exists only as part of a file's path;
  // both must become folders on the drive.
  Mount({{"we-BlockDaniels.ans", "block"},
         {"README.TXT", "readme"},
         {"Sub Folder/", "", 0, true},
         {"Sub Folder/long inner name.nfo", "inner"},
         {"other/deep/FILE.DAT", big}});
  ASSERT_EQ(machine->dos->MountError(), "");
  EXPECT_TRUE(machine->dos->MountNotes().empty());
  // A long name becomes its first six usable characters, "~1" and the extension: "long inner
  // name.nfo" loses its spaces and gives LONGIN~1.NFO. The errors depend on where the lookup
  // stops: a missing last part is file not found, a missing folder or a file used as a folder is
  // path not found, and opening a folder is access denied.
  const struct {
    const char* path;
    uint16_t error;
    const char* content;
  } cases[] = {
      {"WE-BLO~1.ANS", kDosOk, "block"},
      {"we-blo~1.ans", kDosOk, "block"},
      {"C:\\README.TXT", kDosOk, "readme"},
      {"SUBFOL~1\\LONGIN~1.NFO", kDosOk, "inner"},
      {"subfol~1/longin~1.nfo", kDosOk, "inner"},
      {"we-BlockDaniels.ans", kDosFileNotFound, ""},  // long names are not DOS names
      {"SUBFOL~1", kDosAccessDenied, ""},
      {"MISSING.ANS", kDosFileNotFound, ""},
      {"NOWHERE\\README.TXT", kDosPathNotFound, ""},
      {"README.TXT\\X", kDosPathNotFound, ""},
      {"..\\PACK.ZIP", kDosFileNotFound, ""},  // the archive itself is not on its drive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Fresh for each case, so the empty content expected from a failed open cannot be left over
    // from the case before.
    std::string content;
    EXPECT_EQ(ReadThroughDos(c.path, content), c.error);
    EXPECT_EQ(content, c.content);
  }
  std::string content;
  ASSERT_EQ(ReadThroughDos("OTHER\\DEEP\\FILE.DAT", content), kDosOk);
  EXPECT_EQ(content, big);

  // Seeking and the size work on the bytes in memory.
  uint16_t h = 0;
  ASSERT_EQ(DosOpen("OTHER\\DEEP\\FILE.DAT", kOpenRead, h), kDosOk);
  uint32_t size = 0, pos = 0, done = 0;
  EXPECT_EQ(DosFileSize(h, size), kDosOk);
  EXPECT_EQ(size, 70000u);
  // The offset is signed although it travels as an unsigned value: -3 from the end is 70000 - 3 =
  // 69997. The read of 8 bytes that follows therefore gets only the 3 that remain, and still
  // reports success.
  EXPECT_EQ(DosSeek(h, static_cast<uint32_t>(-3), SeekOrigin::End, pos), kDosOk);
  EXPECT_EQ(pos, 69997u);
  char buf[8];
  EXPECT_EQ(DosRead(h, buf, 8, done), kDosOk);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(DosSeek(h, 100000, SeekOrigin::Start, pos), kDosOk);  // past the end, as on a disk
  EXPECT_EQ(DosRead(h, buf, 8, done), kDosOk);
  EXPECT_EQ(done, 0u);
  // 100000 - 200000 lies before the start of the file. That is refused, unlike a position past the
  // end.
  EXPECT_EQ(DosSeek(h, static_cast<uint32_t>(-200000), SeekOrigin::Current, pos), kDosInvalidFunction);
  DosClose(h);
}

TEST_F(ZipDrive, IsAWriteProtectedDisk) {
  Mount({{"ART.ANS", "art"}, {"DIR/", "", 0, true}});
  uint16_t h = 0;
  // Starts at a value no write here could report, so the 0 below proves that the refused write set
  // it.
  uint32_t done = 99;
  // Opening for writing succeeds; the write is what the disk refuses.
  ASSERT_EQ(DosOpen("ART.ANS", kOpenReadWrite, h), kDosOk);
  EXPECT_EQ(DosWrite(h, "x", 1, done), kDosWriteProtected);
  EXPECT_EQ(done, 0u);
  // In DOS a write of zero bytes sets the file's length to the current position, so it is a change
  // to the disk even though it carries no data.
  EXPECT_EQ(DosWrite(h, "", 0, done), kDosWriteProtected);  // no truncation either
  char buf[4];
  // Reading from the same handle gets the file from its first byte, which shows that the refused
  // writes did not move the position.
  EXPECT_EQ(DosRead(h, buf, 3, done), kDosOk);
  EXPECT_EQ(std::string(buf, done), "art");
  DosClose(h);
  ASSERT_EQ(DosOpen("ART.ANS", kOpenWrite, h), kDosOk);
  EXPECT_EQ(DosWrite(h, "x", 1, done), kDosWriteProtected);
  EXPECT_EQ(DosRead(h, buf, 1, done), kDosAccessDenied);  // a write-only handle still reads nothing
  DosClose(h);

  // Write protection is reported only once the path has been resolved. Creating in a folder that
  // exists is refused as write-protected, whether or not the file exists, but a missing folder is
  // path not found, and erasing a missing file is file not found.
  EXPECT_EQ(DosCreate("ART.ANS", h), kDosWriteProtected);
  EXPECT_EQ(DosCreate("NEW.ANS", h), kDosWriteProtected);
  EXPECT_EQ(DosCreate("DIR\\NEW.ANS", h), kDosWriteProtected);
  EXPECT_EQ(DosCreate("NOWHERE\\NEW.ANS", h), kDosPathNotFound);
  EXPECT_EQ(DosErase("ART.ANS"), kDosWriteProtected);
  EXPECT_EQ(DosErase("MISSING.ANS"), kDosFileNotFound);
  // The null device is no file of the disk and still takes writes.
  ASSERT_EQ(DosCreate("NUL", h), kDosOk);
  EXPECT_EQ(DosWrite(h, "x", 1, done), kDosOk);
  DosClose(h);

  std::string content;
  EXPECT_EQ(ReadThroughDos("ART.ANS", content), kDosOk);
  EXPECT_EQ(content, "art");
}

TEST_F(ZipDrive, APackZippedWithItsFolderMountsThatFolder) {
  // All entries lie under one top folder, so that folder becomes the root of the drive: "my
  // pack/inner/b.ans" opens as INNER\B.ANS. With several names at the top, as in the first test,
  // the folders stay where they are.
  Mount({{"my pack/", "", 0, true}, {"my pack/a.ans", "a"}, {"my pack/inner/b.ans", "b"}});
  std::string content;
  EXPECT_EQ(ReadThroughDos("A.ANS", content), kDosOk);
  EXPECT_EQ(content, "a");
  EXPECT_EQ(ReadThroughDos("INNER\\B.ANS", content), kDosOk);
  EXPECT_EQ(content, "b");
}

TEST_F(ZipDrive, HostileEntriesAreLeftOutAndTheRestReads) {
  // Each entry but good.ans, dup1.ans and dup2.ans has its own reason to be refused: a path that
  // climbs out or is absolute, a link or a pipe by its mode, a false size, or a parent that is
  // already a file.
  WriteZip(Archive(), {{"good.ans", "good"},
                       {"../evil.ans", "evil"},
                       {"dir/../../evil2.ans", "evil"},
                       {"/etc/evil3.ans", "evil"},
                       {"C:\\evil4.ans", "evil"},
                       {"link.ans", "/etc/passwd", S_IFLNK | 0777},
                       {"fifo.ans", "", S_IFIFO | 0644},
                       {"dup1.ans", "first"},
                       {"dup2.ans", "second"},
                       {"huge.ans", "tiny data"},
                       {"liar.ans", std::string(300, 'q')},
                       {"good.ans/x", "under a file"}});
  std::string zip = ReadBytes(Archive());
  // Both names have eight characters, so the replacement moves no other byte and the archive stays
  // well formed with two entries called dup1.ans.
  PatchName(zip, "dup2.ans", "dup1.ans");
  PatchSize(zip, "huge.ans", 0xFFFFFFF0u);  // a size far beyond its data
  PatchSize(zip, "liar.ans", 5000);          // more than its data hold
  WriteBytes(Archive(), zip);
  // Not Mount, which would write the archive anew and lose the patches.
  MountFile();

  ASSERT_EQ(machine->dos->MountError(), "");
  std::string notes;
  for (const std::string& n : machine->dos->MountNotes()) notes += n + "\n";
  for (const char* name : {"../evil.ans", "dir/../../evil2.ans", "/etc/evil3.ans", "C:\\evil4.ans", "link.ans",
                           "fifo.ans", "dup1.ans", "huge.ans", "liar.ans", "good.ans/x"}) {
    EXPECT_NE(notes.find(std::string(name) + ": "), std::string::npos) << name << " is not named in:\n" << notes;
  }
  // Twelve entries less the two that are kept, good.ans and the first dup1.ans, leave ten, so each
  // refused entry has one note.
  EXPECT_EQ(machine->dos->MountNotes().size(), 10u) << notes;

  std::string content;
  EXPECT_EQ(ReadThroughDos("GOOD.ANS", content), kDosOk);
  EXPECT_EQ(content, "good");
  EXPECT_EQ(ReadThroughDos("DUP1.ANS", content), kDosOk);
  EXPECT_EQ(content, "first");  // the first of two entries of one name
  // A refused path must not be rescued by dropping its folders: "../evil.ans" does not turn up as
  // EVIL.ANS in the root, nor does "/etc/evil3.ans" create an ETC folder.
  for (const char* path : {"EVIL.ANS", "EVIL2.ANS", "EVIL3.ANS", "EVIL4.ANS", "LINK.ANS", "FIFO.ANS", "HUGE.ANS",
                           "LIAR.ANS"}) {
    EXPECT_EQ(ReadThroughDos(path, content), kDosFileNotFound) << path;
  }
  EXPECT_EQ(ReadThroughDos("ETC\\EVIL3.ANS", content), kDosPathNotFound);
  EXPECT_FALSE(Exists(root / "evil.ans"));
  EXPECT_FALSE(Exists("/etc/evil3.ans"));
}

TEST_F(ZipDrive, DamagedArchivesAreAnErrorNotAnEmptyDisk) {
  WriteZip(Archive(), {{"a.ans", std::string(2000, 'a')}, {"b.ans", std::string(2000, 'b')}});
  std::string zip = ReadBytes(Archive());
  // A ZIP archive is read from the end record that closes the file. Cutting just 10 bytes damages
  // that record, so the archive is refused although the data of both files are still complete.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated", zip.substr(0, zip.size() / 2)},
      {"cut before its last bytes", zip.substr(0, zip.size() - 10)},
      {"empty file", ""},
      {"not an archive", "just some text, no archive at all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Archive(), c.bytes);
    std::string why;
    EXPECT_FALSE(IsReadableZip(Archive().string(), why));
    EXPECT_NE(why.find("not a readable ZIP archive"), std::string::npos) << why;
    // The machine still boots with an archive it cannot read, and the failure is kept in
    // MountError.
    MountFile();
    EXPECT_NE(machine->dos->MountError(), "");
    uint16_t h = 0;
    // Path not found, where a mounted disk without that file would give file not found: there is
    // no disk here at all.
    EXPECT_EQ(DosOpen("A.ANS", kOpenRead, h), kDosPathNotFound);
  }
}

TEST_F(ZipDrive, BadOffsetsLeaveOutTheirEntry) {
  WriteZip(Archive(), {{"a.ans", "alpha"}, {"b.ans", "beta"}});
  std::string zip = ReadBytes(Archive());
  size_t central = 0, local = 0;
  FindEntry(zip, "b.ans", central, local);
  // Only the directory record of b.ans is changed. Its name can still be read from there, so the
  // note can name it, but its data cannot be reached; a.ans is not affected.
  Put32(zip, central + kCentralLocalOffset, 0x7FFFFFF0u);  // far past the end of the file
  WriteBytes(Archive(), zip);
  MountFile();
  ASSERT_EQ(machine->dos->MountError(), "");
  ASSERT_EQ(machine->dos->MountNotes().size(), 1u);
  // Finding the text at position 0 means that the note starts with the entry's name.
  EXPECT_EQ(machine->dos->MountNotes()[0].rfind("b.ans: ", 0), 0u) << machine->dos->MountNotes()[0];
  std::string content;
  EXPECT_EQ(ReadThroughDos("A.ANS", content), kDosOk);
  EXPECT_EQ(ReadThroughDos("B.ANS", content), kDosFileNotFound);
}

// The memory limits, scaled down: each file, the whole archive and the
// number of files and folders are bounded, and what is over is named.
TEST(ZipLimits, BoundFilesTotalAndEntries) {
  std::filesystem::path path = TempZip();
  WriteZip(path, {{"a", std::string(100, 'a')},
                  {"big", std::string(101, 'b')},
                  {"c", std::string(100, 'c')},
                  {"d", std::string(60, 'd')},
                  {"e", std::string(40, 'e')},
                  {"f", "f"},
                  {"g", "g"},
                  {"deep/er/st/h", "h"}});
  VolumeNode root;
  std::vector<std::string> skipped;
  std::string error;
  // Entries are taken in order, and those left out use up nothing. The total goes 100 with a, 200
  // with c, 240 with e and 242 after f and g; d would have made it 260. That is five nodes, and
  // deep/er/st/h needs four more, which makes 9 against the limit of 8.
  ASSERT_TRUE(LoadZipVolume(path.string(), root, skipped, error, ZipLimits{100, 250, 8})) << error;
  std::set<std::string> kept;
  for (const auto& [name, node] : root.children) kept.insert(name);
  // No "deep" here: an entry that is over the limit leaves none of its folders behind.
  EXPECT_EQ(kept, (std::set<std::string>{"a", "c", "e", "f", "g"}));
  ASSERT_EQ(skipped.size(), 3u);
  EXPECT_EQ(skipped[0], "big: is larger than the 100 bytes a file may have; left out");
  EXPECT_EQ(skipped[1], "d: is over the 250 bytes that an archive may hold; left out");
  EXPECT_EQ(skipped[2], "deep/er/st/h: is over the 8 files and folders that an archive may hold; left out");

  // An archive that claims more entries than that is refused from its end
  // record, before its directory is read.
  EXPECT_FALSE(LoadZipVolume(path.string(), root, skipped, error, ZipLimits{100, 250, 7}));
  EXPECT_EQ(error, path.string() + ": holds 8 entries, more than the 7 a drive may have");
  std::filesystem::remove_all(path.parent_path());
}

TEST(ZipLimits, ManyBadEntriesGiveABoundedList) {
  std::filesystem::path path = TempZip();
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 50; ++i) entries.push_back({"../x" + std::to_string(i), "x"});
  WriteZip(path, entries);
  VolumeNode root;
  std::vector<std::string> skipped;
  std::string error;
  // Loading succeeds even though no entry is usable: an archive that can be read but holds only
  // refused entries is an empty drive, not an error.
  ASSERT_TRUE(LoadZipVolume(path.string(), root, skipped, error));
  std::filesystem::remove_all(path.parent_path());
  EXPECT_TRUE(root.children.empty());
  // The list names the first 20 entries, and one closing line counts the other 30 of the 50.
  ASSERT_EQ(skipped.size(), kZipMaxSkipNotes + 1);
  EXPECT_EQ(skipped.back(), "and 30 more left out");
}

// libzip is opened at run time: without it (or with a wrong library in its
// place) the error names the library and what is wrong, and no function
// pointer is left half set.
TEST(ZipLibrary, MissingOrWrongLibraryIsAClearError) {
  struct Case {
    const char* file;
    const char* says;
  };
  // The first case fails when the library is opened. The second is a real library that opens but
  // has no zip_open, so it fails when the functions are looked up.
  for (const Case& c : {Case{"libnerith-absent.so.0", "which cannot be loaded: libnerith-absent.so.0"},
                        Case{"libz.so.1", "which lacks zip_open"}}) {
    SCOPED_TRACE(c.file);
    ZipLibrary library;
    // Set beforehand because a fresh struct could not show whether a failed load clears the
    // pointers.
    library.openArchive = &::zip_open;  // a load that fails leaves nothing behind
    std::string error;
    EXPECT_FALSE(LoadZipLibrary(c.file, library, error));
    EXPECT_NE(error.find(std::string("libzip (") + c.file + ")"), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(library.openArchive, nullptr);
    EXPECT_EQ(library.fileClose, nullptr);
  }
  // The real one has every function the drive calls.
  std::string error;
  ASSERT_NE(Zip(error), nullptr) << error;
  EXPECT_NE(Zip(error)->fileClose, nullptr);
}

}  // namespace

#include "platform/host/options.h"

namespace {

TEST(PackOptions, DriveCatalogueAndWriteCatalogue) {
  std::filesystem::path zip = TempZip();
  nerith_test::WriteZip(zip, {{"a.ans", "a"}});
  // The archive has to exist by now, as the parser itself checks that the drive can be used.
  pc::OptionsResult r = pc::ParseHostOptions({"--pc-drive=" + zip.string(), "--pc-catalogue=off", "--pc-write-catalogue=x.dat"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.machine.drivePath, zip.string());
  EXPECT_FALSE(r.options.machine.overlaysOn);
  EXPECT_EQ(r.options.writeCatalogue, "x.dat");
  r = pc::ParseHostOptions({});
  EXPECT_TRUE(r.options.machine.overlaysOn);  // auto by default
  EXPECT_EQ(r.options.writeCatalogue, "");

  // Keeps the .zip name and the two letters that ZIP files begin with, so neither is enough to be
  // accepted.
  nerith_test::WriteBytes(zip, "PK but no archive");
  const struct {
    std::string arg;
    const char* mentions;
  } bad[] = {
      {"--pc-drive=" + zip.string(), "not a readable ZIP archive"},
      {"--pc-drive=/dev/null", "an existing directory or ZIP archive"},
      {"--pc-catalogue=on", "auto or off"},
      {"--pc-catalogue", "--pc-catalogue"},
      {"--pc-write-catalogue=", "--pc-write-catalogue"},
  };
  for (const auto& c : bad) {
    // Each argument is parsed alone, so the error can only come from that one.
    pc::OptionsResult b = pc::ParseHostOptions({c.arg});
    EXPECT_FALSE(b.ok) << c.arg;
    EXPECT_NE(b.error.find(c.mentions), std::string::npos) << c.arg << " gave: " << b.error;
    // The message must fit on one line.
    EXPECT_EQ(b.error.find('\n'), std::string::npos) << c.arg;
  }
  std::filesystem::remove_all(zip.parent_path());
  std::string usage = pc::HostOptionsUsage("quendal");
  for (const char* option : {"--pc-drive=DIR|PACK.zip", "--pc-catalogue=auto|off", "--pc-write-catalogue=FILE"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

}  // namespace

namespace {

// Archives damaged at random bytes: each loads or is refused, never takes
// more than the limits allow, and never leaves an unsafe name in the tree.
void CheckTree(const pc::VolumeNode& node, const pc::ZipLimits& limits, uint64_t& total) {
  // Walks the tree recursively and adds the file sizes to total, which the caller must set to 0
  // first and compare with the limit for the whole archive afterwards.
  for (const auto& [name, child] : node.children) {
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name, "..");
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_EQ(name.find('\\'), std::string::npos) << name;
    if (child->directory) {
      CheckTree(*child, limits, total);
    } else {
      // A failed ASSERT returns from this call, so the lines below never use a null pointer.
      ASSERT_NE(child->data, nullptr);
      EXPECT_LE(child->data->size(), limits.maxFileBytes);
      total += child->data->size();
    }
  }
}

TEST(ZipFuzz, DamagedBytesNeverBreakTheLimits) {
  std::filesystem::path path = TempZip();
  nerith_test::WriteZip(path, {{"one.ans", std::string(3000, 'a') + "\x1B[1m"},
                               {"dir/two.ans", nerith_test::WithSauce("two", "Two", "Me")},
                               {"dir/sub/", "", 0, true},
                               {"three.txt", std::string(500, 'z')}});
  const std::string original = nerith_test::ReadBytes(path);
  // Small enough for the intact archive to meet them: one.ans has 3004 bytes, more than the 2000 a
  // file may have.
  const pc::ZipLimits limits{2000, 2500, 8};
  // A fixed seed gives the same damage on each run, so a failing round can be repeated.
  uint32_t seed = 2024;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a few steps, so they are dropped before the
    // remainders are taken.
    return seed >> 8;
  };
  int loaded = 0;
  for (int round = 0; round < 200; ++round) {
    std::string bytes = original;
    int flips = 1 + static_cast<int>(next() % 6);
    // The new value is drawn before the position, because the right side of an assignment is
    // evaluated first since C++17.
    for (int k = 0; k < flips; ++k) bytes[next() % bytes.size()] = static_cast<char>(next());
    // About one round in five also cuts the file, to anything from no bytes to one less than its
    // full size.
    if (next() % 5 == 0) bytes.resize(next() % bytes.size());
    nerith_test::WriteBytes(path, bytes);
    pc::VolumeNode root;
    std::vector<std::string> skipped;
    std::string error;
    if (!pc::LoadZipVolume(path.string(), root, skipped, error, limits)) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    ++loaded;
    uint64_t total = 0;
    CheckTree(root, limits, total);
    EXPECT_LE(total, limits.maxTotalBytes);
    // The extra one is the closing line that counts the entries not named.
    EXPECT_LE(skipped.size(), pc::kZipMaxSkipNotes + 1);
  }
  std::filesystem::remove_all(path.parent_path());
  // Without this the test would also pass if each round were refused and CheckTree never ran.
  EXPECT_GT(loaded, 0);  // some damage leaves an archive that still opens
}

}  // namespace
