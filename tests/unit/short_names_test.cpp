// Short names for host names that are not 8.3 names: their form, their
// numbering in a listing, uniqueness and stability.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/short_names.h"

namespace {

using pc::AssignShortNames;

struct ListingCase {
  const char* what;
  std::vector<std::string> hostNames;
  std::vector<std::string> dosNames;
};

TEST(ShortNames, ListingsGiveTheUsualAliases) {
  const ListingCase cases[] = {
      {"long name", {"we-BlockDaniels.ans"}, {"WE-BLO~1.ANS"}},
      {"already 8.3 in any case", {"QUENDAL.DAT", "Readme.txt", "murkeld", "ART.ANS "}, {"QUENDAL.DAT", "README.TXT", "MURKELD", "ART.ANS"}},
      {"a trailing dot is the same 8.3 name", {"murkeld", "MURKELD."}, {"MURKEL~1", "MURKELD"}},
      {"collisions number in byte order",
       {"we-BlockParty.ans", "we-BlockDaniels.ans", "we-Blocks.ans"},
       {"WE-BLO~2.ANS", "WE-BLO~1.ANS", "WE-BLO~3.ANS"}},
      {"an alias already on disk is skipped", {"we-BlockDaniels.ans", "WE-BLO~1.ANS"}, {"WE-BLO~2.ANS", "WE-BLO~1.ANS"}},
      {"two spellings of one 8.3 name: the exact one keeps it", {"a.txt", "A.TXT", "A.txt"}, {"A~2.TXT", "A.TXT", "A~1.TXT"}},
      {"without the exact spelling the first in byte order keeps it", {"b.txt", "B.txt"}, {"B~1.TXT", "B.TXT"}},
      {"dots: the last one starts the extension", {"archive.tar.gz", "a.b.c"}, {"ARCHIV~1.GZ", "AB~1.C"}},
      {"leading dots are dropped", {".hidden", "..ans"}, {"HIDDEN~1", "ANS~1"}},
      {"long extension", {"notes.markdown", "x.text"}, {"NOTES~1.MAR", "X~1.TEX"}},
      {"spaces are dropped", {"my art.ans", "Big Pack 1.nfo", " lead.txt"}, {"MYART~1.ANS", "BIGPAC~1.NFO", "LEAD~1.TXT"}},
      {"characters DOS refuses become _", {"a+b=c[1].ans", "semi;colon.txt"}, {"A_B_C_~1.ANS", "SEMI_C~1.TXT"}},
      {"a UTF-8 character is one _", {"caf\xC3\xA9.ans", "\xE2\x98\x83.txt"}, {"CAF_~1.ANS", "_~1.TXT"}},
      {"nothing usable in the base", {"+++.ans", "....txt"}, {"___~1.ANS", "TXT~1"}},
      // DOS opens CON and NUL, with any extension, as its devices: a file
      // of such a name could never be read under it.
      {"device names get aliases", {"con.ans", "NUL", "Nul.Txt", "cons.ans"}, {"CON~1.ANS", "NUL~1", "NUL~1.TXT", "CONS.ANS"}},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AssignShortNames(c.hostNames), c.dosNames);
  }
}

TEST(ShortNames, TenAndMoreOfOneBaseKeepEightCharacters) {
  std::vector<std::string> hostNames;
  for (int i = 1; i <= 120; ++i) hostNames.push_back("longname" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") +
                                                     std::to_string(i) + ".txt");
  std::vector<std::string> dosNames = AssignShortNames(hostNames);
  EXPECT_EQ(dosNames[0], "LONGNA~1.TXT");
  EXPECT_EQ(dosNames[8], "LONGNA~9.TXT");
  EXPECT_EQ(dosNames[9], "LONGN~10.TXT");
  EXPECT_EQ(dosNames[98], "LONGN~99.TXT");
  EXPECT_EQ(dosNames[99], "LONG~100.TXT");
}

// Whatever the order the host lists a directory in, every entry gets the
// same name, a valid 8.3 name that no other entry has.
TEST(ShortNames, UniqueValidAndIndependentOfListingOrder) {
  std::vector<std::string> hostNames = {"we-BlockDaniels.ans", "WE-BLO~1.ANS", "we-blockdaniels.ANS", "a.txt", "A.TXT",
                                        "x y z.nfo", "README", "readme", "ReadMe.", "file_id.diz", ".profile",
                                        "data.tar.gz", "data.tar.bz2", "data.tar.xz", "\xC3\xA9t\xC3\xA9.ans"};
  for (int i = 0; i < 30; ++i) hostNames.push_back("pack-piece-" + std::to_string(i) + ".ans");
  std::vector<std::string> reference = AssignShortNames(hostNames);
  std::set<std::string> seen;
  for (size_t i = 0; i < reference.size(); ++i) {
    SCOPED_TRACE(hostNames[i]);
    EXPECT_EQ(pc::CanonicalDosName(reference[i]), reference[i]);
    EXPECT_TRUE(seen.insert(reference[i]).second) << "given twice: " << reference[i];
  }
  std::mt19937 random(7);
  for (int round = 0; round < 5; ++round) {
    std::vector<size_t> order(hostNames.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    std::vector<std::string> shuffled;
    for (size_t i : order) shuffled.push_back(hostNames[i]);
    std::vector<std::string> names = AssignShortNames(shuffled);
    for (size_t k = 0; k < order.size(); ++k) EXPECT_EQ(names[k], reference[order[k]]) << shuffled[k];
  }
}

}  // namespace
