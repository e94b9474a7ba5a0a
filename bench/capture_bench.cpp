// The viewer's capture of a document, through DOS standard output and the
// ANSI driver into the store, host time per document byte: plain text that
// scrolls (380 rows, and 2,000 rows kept whole), and coloured art that
// stays on the screen (256 KiB and 1 MiB, so the slope shows).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/machine.h"
#include "viewer/quendal.h"

namespace {

namespace fs = std::filesystem;

std::string PlainText(int lines) {
  std::string s;
  char buf[96];
  for (int i = 1; i <= lines; ++i) {
    std::snprintf(buf, sizeof buf, "%05d The quick brown fox jumps over the lazy dog, line after line.\r\n", i);
    s += buf;
  }
  return s;
}

// Colour changes, positioning within rows 1-24 and block glyphs: a screen
// drawn over and over that never reaches the bottom row.
std::string ScreenArt(size_t bytes) {
  std::mt19937 rng(2026);
  std::string s;
  while (s.size() < bytes) {
    s += "\x1b[" + std::to_string(1 + rng() % 24) + ";1H";
    for (int run = 0; run < 8; ++run) {
      s += "\x1b[" + std::to_string(rng() % 2) + ";" + std::to_string(30 + rng() % 8) + ";" + std::to_string(40 + rng() % 8) + "m";
      for (int i = 0; i < 9; ++i) s += "\xdb\xb2\xb1\xb0\xdc\xdf"[rng() % 6];
    }
  }
  return s;
}

void CaptureBench(benchmark::State& state, const std::string& document) {
  fs::path dir = fs::temp_directory_path() / ("nerith-capture-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "DOC.ANS", std::ios::binary) << document;
  static quendal::PageStore store;
  pc::MachineConfig config;
  config.drivePath = dir.string();
  pc::Machine machine(config);
  quendal::viewer = quendal::ViewerState{};
  quendal::viewer.pageStore = &store;
  quendal::viewer.adapter = quendal::AdapterClass::EgaVga;
  quendal::viewer.entries[0].name.Assign("DOC.ANS");
  for (auto _ : state) benchmark::DoNotOptimize(quendal::CaptureDocument(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document.size()));
  fs::remove_all(dir);
}

void BM_CapturePlainText380Rows(benchmark::State& state) { CaptureBench(state, PlainText(380)); }
void BM_CapturePlainText2000Rows(benchmark::State& state) { CaptureBench(state, PlainText(2000)); }
void BM_CaptureScreenArt256KiB(benchmark::State& state) { CaptureBench(state, ScreenArt(256 * 1024)); }
void BM_CaptureScreenArt1MiB(benchmark::State& state) { CaptureBench(state, ScreenArt(1024 * 1024)); }
BENCHMARK(BM_CapturePlainText380Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CapturePlainText2000Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureScreenArt256KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureScreenArt1MiB)->Unit(benchmark::kMillisecond);

}  // namespace
