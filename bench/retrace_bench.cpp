// Retrace-paced loop, as the show's picture phase runs: wait for the
// vertical retrace by polling 3DAh while the timer interrupt runs at the
// show's highest sample rate. The counter is virtual frames per host
// second; the 70 Hz display needs 70, a headless test run wants thousands.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/hardware.h"
#include "platform/machine.h"
#include "platform/devices/vga.h"

namespace {

uint64_t samplesTaken = 0;

void SampleInterrupt() {
  ++samplesTaken;
  pc::WritePort(0x42, 32);    // a speaker sample
  pc::WritePort(0x20, 0x20);  // EOI
}

void WaitRetrace() {
  while (pc::ReadPort(0x3DA) & 0x08) {
  }
  while (!(pc::ReadPort(0x3DA) & 0x08)) {
  }
}

void BM_RetracePacedFrames(benchmark::State& state) {
  auto machine = std::make_unique<pc::Machine>();
  constexpr uint16_t kDivisor = 99;  // about 12000 Hz
  pc::SetInterruptVector(8, SampleInterrupt);
  pc::WritePort(0x43, 0x34);
  pc::WritePort(0x40, kDivisor & 0xFF);
  pc::WritePort(0x40, kDivisor >> 8);
  pc::WritePort(0x43, 0x90);
  samplesTaken = 0;
  uint64_t frames = 0;
  const pc::Ticks start = machine->now;
  for (auto _ : state) {
    WaitRetrace();
    ++frames;
  }
  // A poll that skipped the interrupts on its way would look fast.
  double expected = static_cast<double>(machine->now - start) / kDivisor;
  if (samplesTaken < 0.99 * expected) state.SkipWithError("interrupts were lost during the retrace wait");
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RetracePacedFrames);

}  // namespace
