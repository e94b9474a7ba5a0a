// The virtual DOS's name mapping and file services: the input is a little
// program of DOS calls, each an operation byte and a path (or data) up to
// the next newline, run on a freshly laid-out drive that holds files, a
// directory, links out of the drive and a file with the read-only
// attribute. Whatever the names, nothing outside the mounted directory is
// created, changed or removed, the read-only file and the program's own
// file keep their bytes, and every path that parses has a canonical form
// that parses to itself.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSecret[] = "outside the drive";
constexpr char kSelf[] = "the program's own bytes";
constexpr char kReadOnly[] = "kept by its attribute";
constexpr size_t kMaxOperations = 64;
constexpr size_t kMaxField = 80;

void LayOut(const fs::path& root, const fs::path& drive) {
  std::error_code ignored;
  fs::remove_all(drive, ignored);
  fs::create_directories(drive / "sub");
  auto put = [](const fs::path& p, const std::string& s) {
    fuzz::WriteBytes(p, reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  put(drive / "ART.ANS", "hello\r\n\x1a");
  put(drive / "sub" / "Inner.txt", "inner");
  put(drive / "RO.TXT", kReadOnly);
  fs::create_symlink(root / "SECRET.TXT", drive / "LINK.TXT", ignored);
  fs::create_directory_symlink(root, drive / "UP", ignored);
}

void CheckCanonical(std::string_view path) {
  pc::DosPath parsed;
  if (pc::ParseDosPath(path, parsed) != pc::kDosOk) return;
  for (const std::string& part : parsed.parts) {
    FUZZ_CHECK(!part.empty() && part.size() <= 12);
    FUZZ_CHECK(pc::CanonicalDosName(part) == part);
  }
  pc::DosPath again;
  FUZZ_CHECK(pc::ParseDosPath(parsed.Canonical(), again) == pc::kDosOk);
  FUZZ_CHECK(again.Canonical() == parsed.Canonical());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchDirectory root("dos");
  static const bool prepared = [] {
    auto put = [](const fs::path& p, const char* s) {
      fuzz::WriteBytes(p, reinterpret_cast<const uint8_t*>(s), std::char_traits<char>::length(s));
    };
    put(root.path / "SECRET.TXT", kSecret);
    put(root.path / "SELF.EXE", kSelf);
    return true;
  }();
  (void)prepared;
  fs::path drive = root.path / "drive";
  LayOut(root.path, drive);

  pc::MachineConfig config;
  config.drivePath = drive.string();
  config.selfPath = (root.path / "SELF.EXE").string();
  config.programName = "PROGRAM.EXE";
  config.readOnlyFiles = {"RO.TXT"};
  {
    pc::Machine machine(config);
    std::vector<uint16_t> handles;
    size_t at = 0;
    for (size_t n = 0; n < kMaxOperations && at < size; ++n) {
      uint8_t op = data[at++];
      std::string field;
      while (at < size && data[at] != '\n' && field.size() < kMaxField) field += static_cast<char>(data[at++]);
      if (at < size && data[at] == '\n') ++at;
      uint16_t handle = handles.empty() ? static_cast<uint16_t>(op >> 4) : handles.back();
      uint32_t done = 0;
      switch (op & 0x0F) {
        case 0:
        case 1: {
          CheckCanonical(field);
          uint16_t h = 0;
          if (pc::DosOpen(field, static_cast<uint8_t>(op >> 4), h) == pc::kDosOk) handles.push_back(h);
          break;
        }
        case 2: {
          CheckCanonical(field);
          uint16_t h = 0;
          if (pc::DosCreate(field, h) == pc::kDosOk) handles.push_back(h);
          break;
        }
        case 3:
          CheckCanonical(field);
          pc::DosErase(field);
          break;
        case 4: {
          uint8_t attributes = 0;
          pc::DosGetAttributes(field, attributes);
          break;
        }
        case 5:
          pc::DosWrite(handle, field.data(), static_cast<uint32_t>(field.size()), done);
          FUZZ_CHECK(done <= field.size());
          break;
        case 6: {
          uint8_t buffer[kMaxField];
          pc::DosRead(handle, buffer, static_cast<uint32_t>(field.size()), done);
          FUZZ_CHECK(done <= field.size());
          break;
        }
        case 7: {
          uint32_t offset = 0;
          for (char c : field.substr(0, 4)) offset = (offset << 8) | static_cast<uint8_t>(c);
          uint32_t position = 0;
          pc::DosSeek(handle, offset, static_cast<pc::SeekOrigin>((op >> 4) % 3), position);
          break;
        }
        case 8:
          if (!handles.empty()) handles.pop_back();
          pc::DosClose(handle);
          break;
        default: {
          uint32_t fileSize = 0;
          pc::DosFileSize(handle, fileSize);
          break;
        }
      }
    }
  }

  // Only the drive's own directory may have changed.
  std::set<std::string> outside;
  for (const fs::directory_entry& e : fs::directory_iterator(root.path)) outside.insert(e.path().filename().string());
  FUZZ_CHECK((outside == std::set<std::string>{"SECRET.TXT", "SELF.EXE", "drive"}));
  FUZZ_CHECK(fuzz::ReadBytes(root.path / "SECRET.TXT") == kSecret);
  FUZZ_CHECK(fuzz::ReadBytes(root.path / "SELF.EXE") == kSelf);
  FUZZ_CHECK(fuzz::ReadBytes(drive / "RO.TXT") == kReadOnly);
  struct stat st;
  FUZZ_CHECK(lstat((drive / "LINK.TXT").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  FUZZ_CHECK(lstat((drive / "UP").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  return 0;
}
