// A fresh directory of its own for one test: several test runs (and other
// checkouts' runs) may share the machine, so names are made unique.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

inline std::filesystem::path MakeTempDirectory(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory from " + pattern);
  return pattern;
}
