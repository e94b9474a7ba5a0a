// The speaker path end to end: a timer interrupt at 12 kHz writes one
// mode-0 count per sample to channel 2, the audio sink integrates the
// pulses into 48 kHz PCM, and the pump writes it to a WAV file. The
// "x_real_time" counter is virtual seconds rendered per wall second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/devices/audio_sink.h"
#include "platform/hardware.h"
#include "platform/host/audio_pump.h"
#include "platform/host/wav_writer.h"
#include "platform/machine.h"

namespace {

uint8_t counts[256];
uint8_t phase = 0;

void SpeakerSampleInterrupt() {
  pc::WritePort(0x42, counts[phase]);
  phase = static_cast<uint8_t>(phase + 3);
  pc::WritePort(0x20, 0x20);
}

// Where the WAV goes: a memory-backed directory measures our path alone; a
// disk directory adds the kernel's file system work, which on this kind of
// machine costs about as much as everything else together.
std::string BenchFile(bool onDisk) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = onDisk ? (tmp ? tmp : "/tmp") : "/dev/shm";
  if (access(dir.c_str(), W_OK) != 0) dir = "/tmp";
  return dir + "/nerith_audio_bench_" + std::to_string(getpid()) + ".wav";
}

void SpeakerPathToWav(benchmark::State& state, bool onDisk) {
  for (int i = 0; i < 256; ++i) counts[i] = static_cast<uint8_t>(33 + std::lround(30 * std::sin(i * 2 * M_PI / 256)));
  std::string path = BenchFile(onDisk);
  pc::Machine machine;
  pc::AudioPump pump(machine);
  pc::WavWriter wav;
  if (!wav.Open(path, pc::AudioSink::kSampleRateHz)) {
    state.SkipWithError(wav.Error().c_str());
    return;
  }
  pump.AddConsumer([&](const int16_t* s, size_t n) { wav.Write(s, n); });
  pump.StartPeriodic();
  pc::SetInterruptVector(8, SpeakerSampleInterrupt);
  machine.Out(0x61, machine.In(0x61) | 0x03);
  machine.Out(0x43, 0x90);
  machine.Out(0x43, 0x36);
  machine.Out(0x40, 99);  // 12052 interrupts a second
  machine.Out(0x40, 0);
  double seconds = 0;
  for (auto _ : state) {
    machine.Advance(pc::kPitInputHz);
    seconds += 1;
  }
  pump.Pump();
  wav.Close();
  std::remove(path.c_str());
  state.counters["x_real_time"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(SpeakerPathToWav, memory_file, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SpeakerPathToWav, disk_file, true)->Unit(benchmark::kMillisecond);

// The same interrupts and port writes without a sink or file: the floor
// that the machine itself sets under SpeakerPathToWav.
void SpeakerInterruptsAlone(benchmark::State& state) {
  pc::Machine machine;
  pc::SetInterruptVector(8, SpeakerSampleInterrupt);
  machine.Out(0x61, machine.In(0x61) | 0x03);
  machine.Out(0x43, 0x90);
  machine.Out(0x43, 0x36);
  machine.Out(0x40, 99);
  machine.Out(0x40, 0);
  double seconds = 0;
  for (auto _ : state) {
    machine.Advance(pc::kPitInputHz);
    seconds += 1;
  }
  state.counters["x_real_time"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(SpeakerInterruptsAlone)->Unit(benchmark::kMillisecond);

// The sink alone on held DAC levels written at 12 kHz: the cost of
// integration and filtering without the timer's edges.
void DacLevelsThroughSink(benchmark::State& state) {
  pc::Machine machine;
  machine.audio = std::make_unique<pc::AudioSink>(machine);
  int16_t block[4096];
  double seconds = 0;
  uint8_t level = 0;
  for (auto _ : state) {
    for (int i = 0; i < 12000; ++i) {
      machine.Out(0x378, level += 37);
      machine.Advance(98);
      if (i % 64 == 0)
        while (machine.audio->RenderUntil(machine.now, block, std::size(block))) {
        }
    }
    seconds += 12000.0 * 99 / pc::kPitInputHz;
  }
  state.counters["x_real_time"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(DacLevelsThroughSink)->Unit(benchmark::kMillisecond);

// The same through the Sound Blaster's direct output: a 10h command and the
// level byte at 12 kHz, with the DSP's speaker on.
void DspLevelsThroughSink(benchmark::State& state) {
  pc::Machine machine;
  if (!machine.soundBlaster) {
    state.SkipWithError("the machine has no Sound Blaster");
    return;
  }
  machine.audio = std::make_unique<pc::AudioSink>(machine);
  const uint16_t write = machine.config.soundBlasterBase + 0x0C;
  machine.Out(write, 0xD1);  // speaker on
  int16_t block[4096];
  double seconds = 0;
  uint8_t level = 0;
  int64_t heard = 0;
  for (auto _ : state) {
    for (int i = 0; i < 12000; ++i) {
      machine.Out(write, 0x10);
      machine.Out(write, level += 37);
      machine.Advance(97);
      if (i % 64 == 0)
        while (size_t n = machine.audio->RenderUntil(machine.now, block, std::size(block)))
          for (size_t k = 0; k < n; k += 97) heard |= block[k];
    }
    seconds += 12000.0 * 99 / pc::kPitInputHz;
  }
  if (heard == 0) state.SkipWithError("the DSP's levels did not reach the sink");
  state.counters["x_real_time"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(DspLevelsThroughSink)->Unit(benchmark::kMillisecond);

}  // namespace
