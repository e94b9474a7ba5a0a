// The player's cost per timer interrupt against the bare mixing work.
//
// FourStreamAddLoop is the floor: four 8-bit sample streams, each read at
// its own 8.8 fixed-point step, added into one output byte per sample, in
// a plain loop with no machine around it. PlayerInterrupts plays the
// show's module on a virtual PC at 12000 Hz: each output sample is a timer
// interrupt delivered by the machine, the mixer and the sequencer of the
// player, and the port writes to the device. bench/compare.sh divides the
// two (goal: within 1.5 times).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "modplayer/player.h"
#include "modplayer/tracker_rules.h"
#include "platform/hardware.h"
#include "platform/machine.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStreams = 4;
constexpr uint32_t kStreamLength = 4096;  // a power of two: the wrap is a mask
constexpr int kBlock = 12000;             // one second of output at 12000 Hz

void FourStreamAddLoop(benchmark::State& state) {
  std::array<std::vector<int8_t>, kStreams> streams;
  for (int s = 0; s < kStreams; ++s) {
    streams[s].resize(kStreamLength);
    for (uint32_t i = 0; i < kStreamLength; ++i) streams[s][i] = static_cast<int8_t>((i * (s + 3)) >> 2);
  }
  // Steps of notes from low to high, whole bytes and 256ths.
  const uint32_t steps[kStreams] = {0x0093, 0x0127, 0x01BB, 0x024E};
  uint32_t positions[kStreams] = {};
  std::vector<uint8_t> out(kBlock);
  for (auto _ : state) {
    for (int i = 0; i < kBlock; ++i) {
      int sum = 0;
      for (int s = 0; s < kStreams; ++s) {
        positions[s] = (positions[s] + steps[s]) & (kStreamLength * 256 - 1);
        sum += streams[s][positions[s] >> 8];
      }
      out[i] = static_cast<uint8_t>(sum + 128);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(FourStreamAddLoop)->Unit(benchmark::kMicrosecond);

uint64_t interruptsTaken = 0;
pc::InterruptHandler playerHandler = nullptr;

void CountingHandler() {
  ++interruptsTaken;
  playerHandler();
}

// The player's block form, counted alike.
pc::TimerBlockHandler playerBlock = nullptr;
void CountingBlock(pc::TimerBlock& block) {
  playerBlock(block);
  interruptsTaken += block.count;
}

// Plays `module` from the drive at `drive` on `port` at 12000 Hz, a
// virtual second per iteration, and counts the interrupts.
void PlayModule(benchmark::State& state, const std::string& drive, const char* module, uint16_t port) {
  pc::MachineConfig config;
  config.drivePath = drive;
  pc::Machine machine(config);
  modplayer::PlayerDefaults();
  if (modplayer::StartPlayer(module, port, 0, 12000) != modplayer::kStartPlaying) {
    state.SkipWithError("the module did not start (is " NERITH_PAYLOAD_DIR "/murkeld.mod built?)");
    return;
  }
  playerHandler = machine.vectors[modplayer::kTimerInterrupt];
  machine.vectors[modplayer::kTimerInterrupt] = CountingHandler;
  playerBlock = machine.TimerBlockFormOf(playerHandler);
  machine.SetTimerBlockForm(CountingHandler, playerBlock ? CountingBlock : nullptr);
  interruptsTaken = 0;
  const pc::Ticks start = machine.now;
  for (auto _ : state) {
    // The show's loop test, once per virtual second, then a second of play.
    if (modplayer::player.orderPos > modplayer::song.songLength) modplayer::player.orderPos = 0;
    machine.Advance(pc::kPitInputHz);
  }
  // Interrupts that were not delivered would look fast: check the count.
  double expected = static_cast<double>(machine.now - start) / modplayer::player.timerDivisor;
  if (interruptsTaken < 0.99 * expected) state.SkipWithError("interrupts were lost");
  machine.vectors[modplayer::kTimerInterrupt] = playerHandler;
  modplayer::StopPlayer();
  state.SetItemsProcessed(static_cast<int64_t>(interruptsTaken));
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// state.range(0): the device code the player writes to (42h speaker, 22Ch
// Sound Blaster, 378h DAC).
void PlayerInterrupts(benchmark::State& state) {
  PlayModule(state, NERITH_PAYLOAD_DIR, "MURKELD.MOD", static_cast<uint16_t>(state.range(0)));
}
BENCHMARK(PlayerInterrupts)->Arg(0x42)->Arg(0x22C)->Arg(0x378)->Unit(benchmark::kMillisecond);

// The show's module on the DAC under either rule set of the sequencer
// (state.range(0): 0 the show's, 1 the trackers'). The trackers' rules
// decide more per tick, but a tick comes every 240 interrupts: the cost
// per interrupt may grow by a tenth at most.
// state.range(1): 1 a real song of many effects instead (Debian's
// tecnoballz-data: four channels busy, tone portamento, vibrato, pattern
// delays).
constexpr const char* kBusySong = "/usr/share/games/tecnoballz/musics/mon-lapin_reg-zbb.mod";

struct BusySongDrive {
  BusySongDrive() : path(fs::temp_directory_path() / ("nerith-bench-rules-" + std::to_string(getpid()))) {
    fs::create_directories(path);
    std::error_code error;
    fs::copy_file(kBusySong, path / "BUSY.MOD", error);
  }
  ~BusySongDrive() { fs::remove_all(path); }
  fs::path path;
};

void PlayerInterruptsByRules(benchmark::State& state) {
  static const BusySongDrive busy;
  bool real = state.range(1) != 0;
  if (real && !fs::exists(busy.path / "BUSY.MOD")) {
    state.SkipWithError("no tecnoballz-data module");
    return;
  }
  modplayer::sequencerRules = state.range(0) ? modplayer::SequencerRules::Tracker : modplayer::SequencerRules::Show;
  if (real) {
    PlayModule(state, busy.path.string(), "BUSY.MOD", 0x378);
  } else {
    PlayModule(state, NERITH_PAYLOAD_DIR, "MURKELD.MOD", 0x378);
  }
  modplayer::sequencerRules = modplayer::SequencerRules::Show;
}
BENCHMARK(PlayerInterruptsByRules)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// The same song in a module twelve times its size: fifty more patterns
// that the order list names past the song's end, and seven more samples of
// 60,000 bytes that no note plays. The cost per interrupt must not grow
// with the module (state.range(0): 0 the show's module, 1 the large one).
constexpr int kMorePatterns = 50;
constexpr int kMoreSamples = 7;
constexpr int kMoreSampleWords = 30000;
constexpr size_t kSampleHeaders = 20, kSampleHeaderSize = 30, kOrderList = 952, kPatterns = 1084, kPatternSize = 1024;

std::string LargeVariant(const std::string& mod) {
  std::string big = mod;
  int patterns = 0;
  for (size_t i = 0; i < 128; ++i) patterns = std::max(patterns, static_cast<unsigned char>(mod[kOrderList + i]) + 1);
  big[kOrderList + 127] = static_cast<char>(patterns + kMorePatterns - 1);
  big.insert(kPatterns + patterns * kPatternSize, std::string(kMorePatterns * kPatternSize, '\0'));
  // Sample data follows in slot order: the new samples take the empty
  // slots after the song's last, so that its own data stays where it is.
  int first = 0;
  for (int slot = 0; slot < 31; ++slot) {
    size_t h = kSampleHeaders + slot * kSampleHeaderSize;
    if (big[h + 22] != 0 || big[h + 23] != 0) first = slot + 1;
  }
  int added = 0;
  for (int slot = first; slot < 31 && added < kMoreSamples; ++slot) {
    size_t h = kSampleHeaders + slot * kSampleHeaderSize;
    big[h + 22] = static_cast<char>(kMoreSampleWords >> 8);
    big[h + 23] = static_cast<char>(kMoreSampleWords & 0xFF);
    big[h + 25] = 64;  // volume
    big[h + 29] = 1;   // loop length 1 word: no loop
    ++added;
  }
  big += std::string(static_cast<size_t>(added) * kMoreSampleWords * 2, '\x40');
  return big;
}

// The two modules in a directory of this process, removed at its end.
struct ModuleSizeDrive {
  ModuleSizeDrive() : path(fs::temp_directory_path() / ("nerith-bench-modsize-" + std::to_string(getpid()))) {
    fs::create_directories(path);
    std::ifstream in(std::string(NERITH_PAYLOAD_DIR) + "/murkeld.mod", std::ios::binary);
    std::string mod((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(path / "SMALL.MOD", std::ios::binary) << mod;
    std::ofstream(path / "LARGE.MOD", std::ios::binary) << LargeVariant(mod);
  }
  ~ModuleSizeDrive() { fs::remove_all(path); }
  fs::path path;
};

void PlayerInterruptsModuleSize(benchmark::State& state) {
  static const ModuleSizeDrive modules;
  const std::string drive = modules.path.string();
  const char* name = state.range(0) ? "LARGE.MOD" : "SMALL.MOD";
  state.counters["module_bytes"] = static_cast<double>(fs::file_size(fs::path(drive) / name));
  PlayModule(state, drive, name, 0x42);
}
BENCHMARK(PlayerInterruptsModuleSize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
