// The rules that every archive mounted as a drive goes through, whoever
// reads it (libzip here, the web page's unzipper there): which entries are
// taken in, where they go, and the memory limits.
#include <sys/stat.h>

#include <string_view>

#include "platform/zip_volume.h"

namespace pc {

namespace {

constexpr unsigned kUnixFileTypeMask = 0170000;

// "16 MiB", or bytes for the small limits of tests.
std::string Bytes(uint64_t n) {
  return n >= (uint64_t{1} << 20) && n % (uint64_t{1} << 20) == 0 ? std::to_string(n >> 20) + " MiB"
                                                                    : std::to_string(n) + " bytes";
}

// Splits an entry name into its folder names and last name, "/" or "\"
// separated, "." and empty parts dropped. Gives the reason when the name
// must not be taken in.
std::string SplitEntryName(std::string_view name, std::vector<std::string>& parts) {
  parts.clear();
  if (name.empty()) return "has no name";
  if (name.front() == '/' || name.front() == '\\') return "is an absolute path";
  if (name.size() >= 2 && name[1] == ':') return "is an absolute path";
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") return "leads out of the archive";
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  if (parts.empty()) return "has no name";
  return {};
}

// The folder that holds `parts` (all but the last), made as needed; null
// when a file already stands where a folder should be.
VolumeNode* FolderFor(VolumeNode& root, const std::vector<std::string>& parts, size_t depth) {
  VolumeNode* node = &root;
  for (size_t i = 0; i < depth; ++i) {
    std::unique_ptr<VolumeNode>& child = node->children[parts[i]];
    if (!child) child = std::make_unique<VolumeNode>();
    if (!child->directory) return nullptr;
    node = child.get();
  }
  return node;
}

}  // namespace

void LoadArchiveVolume(ArchiveReader& reader, VolumeNode& root, std::vector<std::string>& skipped,
                       const ZipLimits& limits) {
  root = VolumeNode{};
  skipped.clear();
  size_t leftOut = 0;
  auto skip = [&](const std::string& name, const std::string& why) {
    if (++leftOut <= kZipMaxSkipNotes) skipped.push_back(name + ": " + why + "; left out");
  };

  uint64_t count = reader.EntryCount();
  uint64_t total = 0;
  std::vector<std::string> parts;
  for (uint64_t index = 0; index < count; ++index) {
    if (index >= limits.maxEntries) {
      skip("entries after the first " + std::to_string(limits.maxEntries), "too many entries");
      break;
    }
    ArchiveEntry entry = reader.EntryAt(index);
    const std::string& name = entry.name;
    std::string why = SplitEntryName(name, parts);
    if (!why.empty()) {
      skip(name, why);
      continue;
    }
    bool isFolder = name.back() == '/' || name.back() == '\\';
    if (entry.unixMode) {
      unsigned type = entry.mode & kUnixFileTypeMask;
      if (type == S_IFLNK) {
        skip(name, "is a link");
        continue;
      }
      if (type != 0 && type != S_IFREG && type != S_IFDIR) {
        skip(name, "is not a plain file");
        continue;
      }
      if (type == S_IFDIR) isFolder = true;
    }

    if (isFolder) {
      if (FolderFor(root, parts, parts.size()) == nullptr) skip(name, "has the name of a file");
      continue;
    }
    if (!entry.sizeKnown) {
      skip(name, "has no readable size");
      continue;
    }
    if (entry.encrypted) {
      skip(name, "is encrypted");
      continue;
    }
    if (entry.size > limits.maxFileBytes) {
      skip(name, "is larger than the " + Bytes(limits.maxFileBytes) + " a file may have");
      continue;
    }
    if (total + entry.size > limits.maxTotalBytes) {
      skip(name, "is over the " + Bytes(limits.maxTotalBytes) + " that an archive may hold");
      continue;
    }
    VolumeNode* folder = FolderFor(root, parts, parts.size() - 1);
    if (folder == nullptr) {
      skip(name, "lies in a folder that is a file");
      continue;
    }
    if (folder->children.count(parts.back()) != 0) {
      skip(name, "has the name of an earlier entry");
      continue;
    }
    std::string bytes;
    why = reader.ReadEntry(index, entry.size, bytes);
    if (!why.empty()) {
      skip(name, why);
      continue;
    }
    total += bytes.size();
    auto file = std::make_unique<VolumeNode>();
    file->directory = false;
    file->data = std::make_shared<const std::string>(std::move(bytes));
    folder->children[parts.back()] = std::move(file);
  }
  if (leftOut > kZipMaxSkipNotes) skipped.push_back("and " + std::to_string(leftOut - kZipMaxSkipNotes) + " more left out");

  // A pack zipped with its folder: the folder is the drive.
  while (root.children.size() == 1 && root.children.begin()->second->directory) {
    std::unique_ptr<VolumeNode> only = std::move(root.children.begin()->second);
    root = std::move(*only);
  }
}

}  // namespace pc
