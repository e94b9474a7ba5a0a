// The player's cost per timer interrupt against the bare mixing work.
//
// FourStreamAddLoop is the floor: four 8-bit sample streams, each read at
// its own 8.8 fixed-point step, added into one output byte per sample, in
// a plain loop with no machine around it. PlayerInterrupts plays the
// show's module on a virtual PC at 12000 Hz: each output sample is a timer
// interrupt delivered by the machine, the mixer and the sequencer of the
// player, and the port writes to the device. bench/compare.sh divides the
// two (goal: within 4 times).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "modplayer/player.h"
#include "platform/hardware.h"
#include "platform/machine.h"

namespace {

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

// state.range(0): the device code the player writes to (42h speaker, 22Ch
// Sound Blaster, 378h DAC).
void PlayerInterrupts(benchmark::State& state) {
  pc::MachineConfig config;
  config.drivePath = NERITH_PAYLOAD_DIR;
  pc::Machine machine(config);
  modplayer::PlayerDefaults();
  const auto port = static_cast<uint16_t>(state.range(0));
  if (modplayer::StartPlayer("MURKELD.MOD", port, 0, 12000) != modplayer::kStartPlaying) {
    state.SkipWithError("the show's module did not start (is " NERITH_PAYLOAD_DIR "/murkeld.mod built?)");
    return;
  }
  playerHandler = machine.vectors[modplayer::kTimerInterrupt];
  machine.vectors[modplayer::kTimerInterrupt] = CountingHandler;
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
BENCHMARK(PlayerInterrupts)->Arg(0x42)->Arg(0x22C)->Arg(0x378)->Unit(benchmark::kMillisecond);

}  // namespace
