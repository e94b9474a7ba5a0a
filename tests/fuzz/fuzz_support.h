// What the fuzz targets share: a scratch directory for the virtual drive,
// made once per process (in memory where it can be) and removed at its
// end, and a check that stops the run with a message when an invariant
// does not hold (libFuzzer then keeps the input as a crash).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace fuzz {

namespace fs = std::filesystem;

#define FUZZ_CHECK(condition)                                                          \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

// Where scratch drives go: the directory that run.sh made for the run (it
// removes it afterwards, with what the jobs of a fork-mode run that were
// stopped left behind), else the shared-memory file system when there is
// one. Every input rewrites a file there, and on a disk file system
// truncating and rewriting it costs a write-back each time.
inline fs::path ScratchParent() {
  std::error_code ignored;
  if (const char* chosen = std::getenv("NERITH_FUZZ_SCRATCH"); chosen && fs::is_directory(chosen, ignored)) return chosen;
  const fs::path shared = "/dev/shm";
  if (fs::is_directory(shared, ignored) && access(shared.c_str(), W_OK) == 0) return shared;
  return fs::temp_directory_path();
}

// A fresh directory for the virtual drive, gone at exit.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const char* tag) {
    std::string pattern = (ScratchParent() / (std::string("nerith-fuzz-") + tag + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

inline void WriteBytes(const fs::path& file, const uint8_t* data, size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzz
