// Who may include whom: the machine knows no program and no host. Nothing
// under platform/ outside platform/host/ includes a program's or a host's
// header, and nothing under platform/ knows a program's file by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

TEST(Layout, MachineKnowsNoProgramAndNoHost) {
  fs::path platform = fs::path(NERITH_SOURCE_DIR) / "platform";
  static const std::regex include("^\\s*#\\s*include\\s*\"([^\"]+)\"");
  static const char* kForbidden[] = {"viewer/", "show/", "modplayer/", "apps/", "platform/host/"};
  int files = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(platform)) {
    std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".txt")) continue;
    ++files;
    std::string relative = fs::relative(e.path(), platform).generic_string();
    bool host = relative.rfind("host/", 0) == 0;
    std::ifstream in(e.path());
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
      ++lineNumber;
      EXPECT_EQ(Lower(line).find("quendal.dat"), std::string::npos)
          << "platform/" << relative << ":" << lineNumber << " names the viewer's catalogue";
      std::smatch m;
      if (host || !std::regex_search(line, m, include)) continue;
      for (const char* prefix : kForbidden)
        EXPECT_NE(m[1].str().rfind(prefix, 0), 0u) << "platform/" << relative << ":" << lineNumber << " includes " << m[1];
    }
  }
  EXPECT_GT(files, 20);  // the tree was found
}

}  // namespace
