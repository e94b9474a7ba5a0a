// Art packs made in a test: files with SAUCE records, ZIP archives written
// with libzip, and byte patches that damage an archive on purpose.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nerith_test {

// Text followed by 1Ah and a SAUCE record with these fields (space padded).
inline std::string WithSauce(const std::string& text, const std::string& title, const std::string& author,
                             const std::string& group = "", uint8_t dataType = 0) {
  std::string record(128, '\0');
  auto put = [&record](size_t at, size_t width, const std::string& value) {
    std::string field = value.substr(0, width);
    field.resize(width, ' ');
    record.replace(at, width, field);
  };
  record.replace(0, 7, "SAUCE00");
  put(7, 35, title);
  put(42, 20, author);
  put(62, 20, group);
  put(82, 8, "20240101");
  record[94] = static_cast<char>(dataType);
  return text + "\x1A" + record;
}

struct ZipEntry {
  std::string name;
  std::string data;
  uint32_t unixMode = 0;  // 0: leave the attributes libzip gives
  bool folder = false;
};

inline void WriteZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr) << "libzip error " << code;
  for (const ZipEntry& e : entries) {
    zip_int64_t index = -1;
    if (e.folder) {
      index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
      ASSERT_NE(source, nullptr);
      index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (index < 0) zip_source_free(source);
    }
    ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(archive);
    if (e.unixMode != 0) {
      ASSERT_EQ(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                 e.unixMode << 16),
                0);
    }
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Offsets of fields in the ZIP headers.
constexpr size_t kCentralSize = 24;         // uncompressed size in a central directory entry
constexpr size_t kCentralLocalOffset = 42;  // where its local header is
constexpr size_t kLocalSize = 22;           // uncompressed size in a local header

inline void Put32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The offsets of the central directory entry and the local header of the
// entry called `name`.
inline void FindEntry(const std::string& zip, const std::string& name, size_t& central, size_t& local) {
  central = local = std::string::npos;
  const std::string centralId("PK\x01\x02", 4), localId("PK\x03\x04", 4);
  for (size_t at = zip.find(centralId); at != std::string::npos; at = zip.find(centralId, at + 4)) {
    size_t nameLength = static_cast<uint8_t>(zip[at + 28]) | (static_cast<uint8_t>(zip[at + 29]) << 8);
    if (zip.compare(at + 46, nameLength, name) == 0 && nameLength == name.size()) central = at;
  }
  for (size_t at = zip.find(localId); at != std::string::npos; at = zip.find(localId, at + 4)) {
    size_t nameLength = static_cast<uint8_t>(zip[at + 26]) | (static_cast<uint8_t>(zip[at + 27]) << 8);
    if (zip.compare(at + 30, nameLength, name) == 0 && nameLength == name.size()) local = at;
  }
  ASSERT_NE(central, std::string::npos) << name;
  ASSERT_NE(local, std::string::npos) << name;
}

// Records another uncompressed size for an entry, in both of its headers.
inline void PatchSize(std::string& zip, const std::string& name, uint32_t size) {
  size_t central = 0, local = 0;
  FindEntry(zip, name, central, local);
  Put32(zip, central + kCentralSize, size);
  Put32(zip, local + kLocalSize, size);
}

// Gives an entry another name of the same length, in both of its headers.
inline void PatchName(std::string& zip, const std::string& from, const std::string& to) {
  ASSERT_EQ(from.size(), to.size());
  size_t central = 0, local = 0;
  FindEntry(zip, from, central, local);
  zip.replace(central + 46, to.size(), to);
  zip.replace(local + 30, to.size(), to);
}

}  // namespace nerith_test
