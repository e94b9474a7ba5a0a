// Throughput of the ANSI driver on a large coloured document: colour
// changes, cursor positioning, block glyphs and plain text, line after line,
// so that the screen also scrolls.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/console/console_device.h"
#include "platform/machine.h"

namespace {

constexpr size_t kDocumentBytes = 4 * 1024 * 1024;

std::string BuildDocument() {
  std::mt19937 rng(2026);
  const std::string words[] = {"the ", "quick ", "brown ", "fox ", "\xdb\xdb\xdb", "\xb0\xb1\xb2", "\xdc\xdf", "art "};
  std::string doc;
  doc.reserve(kDocumentBytes + 256);
  while (doc.size() < kDocumentBytes) {
    switch (rng() % 6) {
      case 0:
        doc += "\x1b[" + std::to_string(rng() % 2) + ";" + std::to_string(30 + rng() % 8) + ";" +
               std::to_string(40 + rng() % 8) + "m";
        break;
      case 1:
        doc += "\x1b[" + std::to_string(1 + rng() % 25) + ";" + std::to_string(1 + rng() % 80) + "H";
        break;
      case 2:
        doc += "\x1b[" + std::to_string(1 + rng() % 10) + "C";
        break;
      case 3:
        doc += "\r\n";
        break;
      default:
        for (int i = 0, n = 1 + static_cast<int>(rng() % 8); i < n; ++i) doc += words[rng() % std::size(words)];
        break;
    }
  }
  return doc;
}

const std::string& Document() {
  static const std::string doc = BuildDocument();
  return doc;
}

// The whole document in one write.
void BM_AnsiDriverDocument(benchmark::State& state) {
  const std::string& doc = Document();
  pc::Machine machine;
  const auto* bytes = reinterpret_cast<const uint8_t*>(doc.data());
  for (auto _ : state) {
    machine.consoleDevice->Write(bytes, doc.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_AnsiDriverDocument)->Unit(benchmark::kMillisecond);

// One byte per write, as a program that writes character by character hands
// the document over.
void BM_AnsiDriverBytewise(benchmark::State& state) {
  const std::string& doc = Document();
  pc::Machine machine;
  const auto* bytes = reinterpret_cast<const uint8_t*>(doc.data());
  for (auto _ : state) {
    for (size_t i = 0; i < doc.size(); ++i) machine.consoleDevice->Write(bytes + i, 1);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_AnsiDriverBytewise)->Unit(benchmark::kMillisecond);

}  // namespace
