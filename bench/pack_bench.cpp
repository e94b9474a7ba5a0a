// The cost of art packs on the virtual drive: every DOS open lists the
// directory and gives its entries short names, the made catalogue reads the
// start and end of each file, and a ZIP pack is read whole when mounted.
// The folders are made in /tmp with long names, as downloaded packs have.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/quendal/pack_catalogue.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "platform/dos/zip_volume.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kPieceBytes = 8192;

std::string Piece(int i) {
  std::string bytes = "\x1B[0;1;3" + std::to_string(i % 8) + "m";
  bytes.resize(kPieceBytes, '\xDB');
  return bytes;
}

std::string LongName(int i) { return "group-artist-piece number " + std::to_string(i) + ".ans"; }

fs::path PackFolder(int files) {
  fs::path dir = fs::temp_directory_path() / ("nerith-bench-pack-" + std::to_string(files));
  if (fs::is_directory(dir)) return dir;
  fs::create_directories(dir);
  for (int i = 0; i < files; ++i) std::ofstream(dir / LongName(i), std::ios::binary) << Piece(i);
  return dir;
}

void OpenByAlias(benchmark::State& state) {
  int files = static_cast<int>(state.range(0));
  pc::MachineConfig config;
  config.drivePath = PackFolder(files).string();
  pc::Machine machine(config);
  for (auto _ : state) {
    uint16_t handle = 0;
    if (pc::DosOpen("GROUP-~1.ANS", pc::kOpenRead, handle) != pc::kDosOk) state.SkipWithError("no alias");
    pc::DosClose(handle);
  }
}
BENCHMARK(OpenByAlias)->Arg(64)->Arg(512)->Arg(2048)->Unit(benchmark::kMicrosecond);

void MadeCatalogue(benchmark::State& state) {
  int files = static_cast<int>(state.range(0));
  pc::MachineConfig config;
  config.drivePath = PackFolder(files).string();
  pc::Machine machine(config);
  for (auto _ : state) benchmark::DoNotOptimize(quendal::MakePackCatalogue(machine.dos->SampleRootFiles()));
}
BENCHMARK(MadeCatalogue)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

void MountZipPack(benchmark::State& state) {
  int files = static_cast<int>(state.range(0));
  fs::path path = fs::temp_directory_path() / ("nerith-bench-pack-" + std::to_string(files) + ".zip");
  std::vector<std::string> pieces;
  for (int i = 0; i < files; ++i) pieces.push_back(Piece(i));
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  for (int i = 0; i < files; ++i)
    zip_file_add(archive, LongName(i).c_str(), zip_source_buffer(archive, pieces[i].data(), pieces[i].size(), 0), 0);
  zip_close(archive);
  for (auto _ : state) {
    pc::VolumeNode root;
    std::vector<std::string> skipped;
    std::string error;
    if (!pc::LoadZipVolume(path.string(), root, skipped, error)) state.SkipWithError(error.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * files * static_cast<int64_t>(kPieceBytes));
  fs::remove(path);
}
BENCHMARK(MountZipPack)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

// A hostile archive: entries of a few bytes that each claim just under the
// 16 MiB a file may have. Each costs what it holds, not what it claims.
void MountZipOfLiars(benchmark::State& state) {
  int files = static_cast<int>(state.range(0));
  fs::path path = fs::temp_directory_path() / ("nerith-bench-liars-" + std::to_string(files) + ".zip");
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  static const char kData[] = "tiny";
  for (int i = 0; i < files; ++i) {
    zip_int64_t index =
        zip_file_add(archive, LongName(i).c_str(), zip_source_buffer(archive, kData, sizeof kData - 1, 0), 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  zip_close(archive);
  // Every recorded size (central directory at +24, local header at +22)
  // becomes 16 MiB - 1.
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const uint32_t claim = (16u << 20) - 1;
  for (const auto& [id, at] : {std::pair<std::string, size_t>{std::string("PK\x01\x02", 4), 24},
                               std::pair<std::string, size_t>{std::string("PK\x03\x04", 4), 22}}) {
    for (size_t p = bytes.find(id); p != std::string::npos; p = bytes.find(id, p + 4))
      for (int k = 0; k < 4; ++k) bytes[p + at + k] = static_cast<char>(claim >> (8 * k));
  }
  std::ofstream(path, std::ios::binary) << bytes;
  for (auto _ : state) {
    pc::VolumeNode root;
    std::vector<std::string> skipped;
    std::string error;
    pc::LoadZipVolume(path.string(), root, skipped, error);
    if (!root.children.empty()) state.SkipWithError("a lying entry was taken in");
  }
  fs::remove(path);
}
BENCHMARK(MountZipOfLiars)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
