// A temporary host directory per test, mounted as drive C: of a fresh
// machine, with a sibling area outside the mount that must stay unreachable.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/machine.h"

namespace nerith_test {

class MountedDrive : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "nerith-dos-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    drive = root / "drive";
    std::filesystem::create_directory(drive);
    config.drivePath = drive.string();
  }
  void TearDown() override {
    machine.reset();
    std::error_code ignored;
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root, ignored);
  }

  pc::Machine& Boot() {
    machine = std::make_unique<pc::Machine>(config);
    return *machine;
  }

  // Writes a host file, relative to the drive unless the path is absolute.
  void Put(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::path full = path.is_absolute() ? path : drive / path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << bytes;
  }
  std::string Get(const std::filesystem::path& path) {
    std::filesystem::path full = path.is_absolute() ? path : drive / path;
    std::ifstream in(full, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::filesystem::path& path) {
    std::filesystem::path full = path.is_absolute() ? path : drive / path;
    return std::filesystem::symlink_status(full).type() != std::filesystem::file_type::not_found;
  }

  std::filesystem::path root;
  std::filesystem::path drive;
  pc::MachineConfig config;
  std::unique_ptr<pc::Machine> machine;
};

// Reads a whole file through DOS; "" and the error when it cannot be opened.
inline uint16_t ReadThroughDos(std::string_view path, std::string& content) {
  content.clear();
  uint16_t h = 0;
  uint16_t err = pc::DosOpen(path, pc::kOpenRead, h);
  if (err != pc::kDosOk) return err;
  char buf[512];
  uint32_t done = 0;
  do {
    err = pc::DosRead(h, buf, sizeof buf, done);
    content.append(buf, done);
  } while (err == pc::kDosOk && done > 0);
  pc::DosClose(h);
  return err;
}

}  // namespace nerith_test
