// modplay as a user runs it, whole process: a long module rendered at
// 12000 Hz, reported as how many times faster than real time it runs.
//   BM_ModplayRaw    --raw of ten minutes of interrupts (goal: 13,000x)
//   BM_ModplayWav    the speaker through the audio sink into a WAV file,
//                    one pass of the song (goal: 1,000x)
//   BM_PlayerInterrupts  the same interrupts in this process, without the
//                    process around them: the machine and the player alone
// The module is the show's, made by the build's make_module; both programs
// are found beside this benchmark in the build tree.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "modplayer/player.h"
#include "platform/machine.h"

namespace {

namespace fs = std::filesystem;

constexpr double kInterruptHz = 1193182.0 / 99;  // 12000 Hz requested
constexpr int kRawSeconds = 600;

fs::path BuildDir() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = '\0';
  return fs::path(path).parent_path().parent_path();
}

struct Setup {
  fs::path modplay, module, work;
  bool ok = false;
};

const Setup& GetSetup() {
  static Setup s = [] {
    Setup setup;
    fs::path build = BuildDir();
    setup.modplay = build / "apps" / "modplay";
    std::string pattern = (fs::temp_directory_path() / "modplaybench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return setup;
    setup.work = pattern;
    setup.module = setup.work / "song.mod";
    std::string make = (build / "tools" / "make_module").string() + " " + setup.module.string();
    setup.ok = fs::exists(setup.modplay) && std::system(make.c_str()) == 0;
    return setup;
  }();
  return s;
}

// Runs one command per iteration and sets the real-time factor from the
// seconds of sound it made.
void RunCommand(benchmark::State& state, const std::string& command, double (*soundSeconds)()) {
  double wall = 0, sound = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int code = std::system(command.c_str());
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    if (code != 0) {
      state.SkipWithError("modplay failed");
      return;
    }
    wall += took.count();
    sound += soundSeconds();
  }
  state.counters["x_real_time"] = sound / wall;
}

void BM_ModplayRaw(benchmark::State& state) {
  const Setup& s = GetSetup();
  if (!s.ok) return state.SkipWithError("no modplay or make_module in the build tree");
  auto interrupts = static_cast<uint64_t>(kRawSeconds * kInterruptHz);
  std::string command = s.modplay.string() + " " + s.module.string() + " --device=" +
                        (state.range(0) == 0 ? "speaker" : state.range(0) == 1 ? "dac" : "sb") +
                        " --raw=" + (s.work / "out.raw").string() + " --interrupts=" + std::to_string(interrupts);
  static fs::path raw;
  raw = s.work / "out.raw";
  RunCommand(state, command, [] { return static_cast<double>(fs::file_size(raw)) / kInterruptHz; });
}
BENCHMARK(BM_ModplayRaw)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ModplayWav(benchmark::State& state) {
  const Setup& s = GetSetup();
  if (!s.ok) return state.SkipWithError("no modplay or make_module in the build tree");
  static fs::path wav;
  wav = s.work / "out.wav";
  std::string command =
      s.modplay.string() + " " + s.module.string() + " --device=speaker --wav=" + wav.string() + " </dev/null";
  RunCommand(state, command, [] { return static_cast<double>(fs::file_size(wav) - 44) / 2 / 48000; });
}
BENCHMARK(BM_ModplayWav)->UseManualTime()->Unit(benchmark::kMillisecond);

// One virtual second of interrupts per iteration, the host's song-loop
// test between every two, as modplay --raw runs them.
void BM_PlayerInterrupts(benchmark::State& state) {
  const Setup& s = GetSetup();
  if (!s.ok) return state.SkipWithError("no make_module in the build tree");
  pc::MachineConfig config;
  config.drivePath = s.work.string();
  auto machine = std::make_unique<pc::Machine>(config);
  modplayer::PlayerDefaults();
  auto port = static_cast<uint16_t>(state.range(0));
  if (modplayer::StartPlayer("SONG.MOD", port, 0, 12000) != modplayer::kStartPlaying)
    return state.SkipWithError("the player did not start");
  const auto perSecond = static_cast<uint64_t>(kInterruptHz);
  uint64_t interrupts = 0;
  for (auto _ : state) {
    for (uint64_t i = 0; i < perSecond; ++i) {
      if (modplayer::player.orderPos > modplayer::song.songLength) modplayer::player.orderPos = 0;
      machine->AdvanceTo(machine->NextEventTime());
    }
    interrupts += perSecond;
  }
  // A wrong clock could make this fast: the virtual time must have gone by.
  if (machine->now < interrupts * 99) state.SkipWithError("fewer interrupts than asked for");
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  modplayer::StopPlayer();
}
BENCHMARK(BM_PlayerInterrupts)->Arg(0x42)->Arg(0x378)->Arg(0x22C)->Unit(benchmark::kMillisecond);

}  // namespace
