// The show's program file as a drive holds it: the show reads its picture
// and its module from its own file, so a test's drive needs that file.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

inline void WriteShowSelf(const std::filesystem::path& file) {
  std::ofstream self(file, std::ios::binary);
  for (const char* part : {"/payload/picture.raw", "/payload/murkeld.mod"})
    self << std::ifstream(std::string(NERITH_BINARY_DIR) + part, std::ios::binary).rdbuf();
}
