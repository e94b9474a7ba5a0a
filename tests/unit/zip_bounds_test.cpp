// Hostile archives cost no more than what a drive keeps: data shared by
// many entries, bytes inflated for entries then refused, an end record
// that claims millions of entries, folders thousands of levels deep, sizes
// of all ones without their ZIP64 record, and a deep tree destroyed on a
// small stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/zip_directory.h"
#include "platform/dos/zip_volume.h"
#include "tests/unit/pack_fixture.h"
#include "tests/unit/raw_zip.h"
#include "tests/unit/temp_directory.h"

namespace {

using namespace pc;
using namespace nerith_test;

// Builds ZIP archives in memory, sound, damaged or with false claims, loads them as volumes and
// checks which entries become nodes and which messages explain the rest. Bytes usually go through
// MountBytes, which writes them to a temporary file, runs LoadZipVolume and hands back this record
// of the outcome. Tests then read the tree, the skip notes in order, or the error of a load that
// failed as a whole. The last two tests need no archive: one passes byte spans directly to the
// overlap check, the other destroys a hand-built chain of nodes on a thread with a small stack.
struct Mounted {
  bool ok = false;
  VolumeNode root;
  std::vector<std::string> skipped;
  std::string error;
};

// The archive is deleted before the result is returned, so whatever a test reads from the nodes
// afterwards must already be held by them. Passing no limits applies the defaults of ZipLimits.
std::unique_ptr<Mounted> MountBytes(const std::string& bytes, const ZipLimits& limits = ZipLimits{}) {
  std::filesystem::path dir = MakeTempDirectory("nerith-zipbounds");
  std::filesystem::path path = dir / "pack.zip";
  WriteBytes(path, bytes);
  auto m = std::make_unique<Mounted>();
  m->ok = LoadZipVolume(path.string(), m->root, m->skipped, m->error, limits);
  std::filesystem::remove_all(dir);
  return m;
}

// Counts levels below the node, which is itself not counted: an empty root gives 0, a root with
// one file 1. It recurses once per level, so it suits only trees whose depth is capped.
size_t Depth(const VolumeNode& node) {
  size_t deepest = 0;
  for (const auto& [name, child] : node.children) deepest = std::max(deepest, 1 + Depth(*child));
  return deepest;
}

// The node passed in is left out of the count, so the result is the number of files and folders
// beneath a root.
size_t Nodes(const VolumeNode& node) {
  size_t n = 0;
  for (const auto& [name, child] : node.children) n += 1 + Nodes(*child);
  return n;
}

// Four digits keep the names distinct and of equal length: stem F and 7 give F0007.ANS.
std::string Numbered(const char* stem, int i) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%04d.ANS", stem, i);
  return name;
}

TEST(ZipBounds, EntriesSharingOneStreamAreLeftOutUnread) {
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "the stream is damaged" : "the stream is sound");
    std::vector<RawEntry> entries;
    // 2000 directory entries all point at stream 0; the first may claim it, the other 1999 may
    // not.
    for (int i = 0; i < 2000; ++i) entries.push_back({Numbered("F", i), 0});
    entries.push_back({"OWN.ANS", 1});
    auto m = MountBytes(BuildRawZip({{"F0000.ANS", std::string(1 << 16, 'x'), damaged}, {"OWN.ANS", "own"}}, entries));
    ASSERT_TRUE(m->ok) << m->error;
    EXPECT_EQ(m->root.children.count("F0000.ANS"), damaged ? 0u : 1u);
    EXPECT_EQ(m->root.children.count("F0001.ANS"), 0u);
    ASSERT_EQ(m->root.children.count("OWN.ANS"), 1u) << "an entry with data of its own is kept";
    EXPECT_EQ(*m->root.children.at("OWN.ANS")->data, "own");
    ASSERT_GE(m->skipped.size(), 2u);
    // Index of the first sharing note. With a damaged stream the note about F0000.ANS comes first
    // and moves it to 1.
    size_t shared = damaged ? 1 : 0;
    if (damaged) {
      EXPECT_EQ(m->skipped[0].rfind("F0000.ANS: is damaged", 0), 0u) << m->skipped[0];
    }
    // F0001.ANS is refused for sharing even when the stream is damaged, so a failed first claim
    // does not free the data for the next entry to try.
    EXPECT_EQ(m->skipped[shared], "F0001.ANS: shares its data with another entry; left out");
    // The notes are capped, and a closing line counts the remainder: 1999 sharers, plus F0000.ANS
    // when damaged, less the notes already given.
    EXPECT_EQ(m->skipped.back(), "and " + std::to_string(1999 + shared - kZipMaxSkipNotes) + " more left out");
  }
}

TEST(ZipBounds, BytesInflatedForRefusedEntriesCountAgainstTheTotal) {
  auto m = MountBytes(BuildRawZip({{"BAD.ANS", std::string(1000, 'b'), true}, {"GOOD.ANS", std::string(600, 'g')},
                                   {"SMALL.ANS", std::string(400, 's')}},
                                  {{"BAD.ANS", 0}, {"GOOD.ANS", 1}, {"SMALL.ANS", 2}}),
                      ZipLimits{1000, 1500, 100});
  // One refused entry does not fail the mount. The damaged 1000 bytes stay on the account, so
  // GOOD.ANS would reach 1600 of 1500 and is refused. Its own 600 are not charged, which lets
  // SMALL.ANS in at 1400.
  ASSERT_TRUE(m->ok) << m->error;
  ASSERT_EQ(m->skipped.size(), 2u);
  EXPECT_EQ(m->skipped[0].rfind("BAD.ANS: is damaged", 0), 0u) << m->skipped[0];
  EXPECT_EQ(m->skipped[1], "GOOD.ANS: is over the 1500 bytes that an archive may hold; left out");
  EXPECT_EQ(m->root.children.count("SMALL.ANS"), 1u);
}

TEST(ZipBounds, EndRecordClaimingTooManyEntriesIsRefusedUnread) {
  // A directory of one entry that the end record says is two million.
  std::string bytes = BuildRawZip({{"A.ANS", "a"}}, {{"A.ANS", 0}}, 2000000);
  // The file is written by hand here because the expected message begins with its path, and
  // because two functions must refuse the same file.
  std::filesystem::path dir = MakeTempDirectory("nerith-zipbounds");
  std::filesystem::path path = dir / "pack.zip";
  WriteBytes(path, bytes);
  std::string error;
  EXPECT_FALSE(IsReadableZip(path.string(), error));
  EXPECT_EQ(error, path.string() + ": holds 2000000 entries, more than the 16384 a drive may have");
  VolumeNode root;
  std::vector<std::string> skipped;
  EXPECT_FALSE(LoadZipVolume(path.string(), root, skipped, error));
  EXPECT_NE(error.find("holds 2000000 entries"), std::string::npos) << error;
  std::filesystem::remove_all(dir);

  // Within the limit but cut short: the claimed entries are not there.
  auto m = MountBytes(BuildRawZip({{"A.ANS", "a"}}, {{"A.ANS", 0}}, 5));
  EXPECT_FALSE(m->ok);
  EXPECT_NE(m->error.find("not a readable ZIP archive (damaged: its directory is cut short)"), std::string::npos)
      << m->error;
}

TEST(ZipBounds, FolderDepthIsCappedAndFoldersCountAsEntries) {
  // Builds a name inside nested folders that are all called d: two levels and A.ANS give
  // d/d/A.ANS.
  auto path = [](size_t levels, const std::string& leaf) {
    std::string p;
    for (size_t i = 0; i < levels; ++i) p += "d/";
    return p + leaf;
  };
  std::vector<RawStream> streams{{"x", "top"}};
  std::vector<RawEntry> entries{{"TOP.ANS", 0}};
  for (int i = 1; i <= 10; ++i) {
    // Every entry gets a stream of its own, so that none is left out for sharing data and depth
    // alone decides.
    streams.push_back({"x", "deep"});
    entries.push_back({path(5000, Numbered("X", i)), static_cast<size_t>(i)});
  }
  streams.push_back({"x", "kept"});
  // The numbers 11 and 12 are stream indexes: 0 is TOP.ANS and 1 to 10 are the deep entries. This
  // entry sits exactly at the cap, the next one a single folder beyond it.
  entries.push_back({path(kZipMaxFolderDepth, "LAST.ANS"), 11});
  streams.push_back({"x", "over"});
  entries.push_back({path(kZipMaxFolderDepth + 1, "OVER.ANS"), 12});
  auto m = MountBytes(BuildRawZip(streams, entries));
  ASSERT_TRUE(m->ok) << m->error;
  EXPECT_EQ(Depth(m->root), kZipMaxFolderDepth + 1) << "32 folders and the file";
  // TOP.ANS, the 32 folders and LAST.ANS make 34. OVER.ANS shares those 32 folders, so a 33rd made
  // before its refusal would show here.
  EXPECT_EQ(Nodes(m->root), kZipMaxFolderDepth + 2) << "nothing of the deeper entries was made";
  ASSERT_EQ(m->skipped.size(), 11u);
  EXPECT_EQ(m->skipped[0], "d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/.../d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/X0001.ANS"
                           ": lies more than 32 folders deep; left out")
      << "a long name is shown by its start and its end";
  EXPECT_TRUE(m->skipped[10].ends_with("/OVER.ANS: lies more than 32 folders deep; left out")) << m->skipped[10];

  // Folders are entries too: 3 entries that make 9 folders are over a limit of 6.
  auto counted = MountBytes(BuildRawZip({{"a", "a"}, {"b", "b"}, {"c", "c"}},
                                        {{"p/q/r/A", 0}, {"s/t/u/B", 1}, {"C", 2}}),
                            ZipLimits{100, 1000, 6});
  ASSERT_TRUE(counted->ok) << counted->error;
  // p, q, r and A take 4 of the 6. The second entry would bring 4 more and is refused whole,
  // leaving no folder s behind; C then fits as the fifth.
  EXPECT_EQ(Nodes(counted->root), 5u);
  ASSERT_EQ(counted->skipped.size(), 1u);
  EXPECT_EQ(counted->skipped[0], "s/t/u/B: is over the 6 files and folders that an archive may hold; left out");
}

TEST(ZipBounds, SizeOfAllOnesWithoutZip64IsADamagedArchive) {
  std::filesystem::path dir = MakeTempDirectory("nerith-zipbounds");
  std::filesystem::path path = dir / "pack.zip";
  WriteZip(path, {{"a.ans", "alpha"}, {"b.ans", "beta"}});
  std::string zip = ReadBytes(path);
  size_t central = 0, local = 0;
  FindEntry(zip, "b.ans", central, local);
  // In the ZIP format this value means that the real size stands in a ZIP64 record. Without one
  // the size is unknown, and the whole archive is refused rather than b.ans alone.
  Put32(zip, central + kCentralSize, 0xFFFFFFFFu);
  auto m = MountBytes(zip);
  EXPECT_FALSE(m->ok);
  EXPECT_NE(m->error.find("not a readable ZIP archive (damaged: a size of FFFFFFFFh without its ZIP64 record)"),
            std::string::npos)
      << m->error;
  std::filesystem::remove_all(dir);
}

TEST(ZipBounds, OverlapsAreFoundInAnyOrder) {
  const struct {
    const char* what;
    std::vector<ZipEntrySpan> spans;
    std::vector<bool> overlapping;
  } cases[] = {
      {"apart", {{0, 10}, {10, 20}, {30, 40}}, {false, false, false}},
      {"same start: the later one", {{0, 10}, {0, 10}}, {false, true}},
      {"inside a long one, listed first", {{50, 60}, {0, 100}}, {true, false}},
      {"after a long one that covers it", {{0, 100}, {20, 30}, {90, 120}, {150, 160}}, {false, true, true, false}},
  };
  // Spans are start and end with the end excluded, so 10 to 20 may follow 0 to 10. Results keep
  // the listed order, while the span that starts later is the one marked. In the last case 90 to
  // 120 clears its neighbour 20 to 30 but not the earlier 0 to 100, so the furthest end so far has
  // to be remembered.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OverlappingEntries(c.spans), c.overlapping);
  }
}

// Runs `work` on a thread with a small stack.
void OnSmallStack(const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create takes;
  // the work itself travels through the void pointer.
  auto run = [](void* w) -> void* {
    (*static_cast<const std::function<void()>*>(w))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  // The join keeps `work` and what it captured alive until the thread is done, and makes its
  // writes visible to the caller.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(ZipBounds, DeepTreeIsDestroyedOnASmallStack) {
  auto root = std::make_unique<VolumeNode>();
  VolumeNode* node = root.get();
  // Built in a loop, since recursion this deep could exhaust the stack. On 512 KiB, 200000 levels
  // leave under 3 bytes each, so a destructor that called itself per level could not finish.
  for (int i = 0; i < 200000; ++i) {
    auto& child = node->children["d"];
    child = std::make_unique<VolumeNode>();
    node = child.get();
  }
  bool destroyed = false;
  OnSmallStack([&] {
    // An overflow here would end the whole process, so reaching the next statement is the actual
    // proof.
    root.reset();
    destroyed = true;
  });
  EXPECT_TRUE(destroyed);
}

}  // namespace
