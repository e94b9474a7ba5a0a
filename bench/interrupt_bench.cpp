// Virtual interrupts per host second: IRQ 0 at a high timer rate with a
// handler that only acknowledges, the cost of the machine's delivery path
// alone (goal: at least 20 million a second).
#include <benchmark/benchmark.h>

#include "platform/hardware.h"
#include "platform/machine.h"

namespace {

uint64_t interruptsTaken = 0;

void AcknowledgeOnly() {
  ++interruptsTaken;
  pc::WritePort(0x20, 0x20);  // EOI
}

void BM_TimerInterrupts(benchmark::State& state) {
  const auto divisor = static_cast<uint16_t>(state.range(0));
  auto machine = std::make_unique<pc::Machine>();
  pc::SetInterruptVector(8, AcknowledgeOnly);
  pc::WritePort(0x43, 0x34);  // channel 0, low then high, mode 2
  pc::WritePort(0x40, divisor & 0xFF);
  pc::WritePort(0x40, divisor >> 8);
  interruptsTaken = 0;
  // One virtual second per iteration, in program-sized steps of 1 ms.
  const pc::Ticks step = pc::TicksFromMilliseconds(1);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) machine->Advance(step);
  }
  // A delivery path that dropped interrupts would look fast: check the count.
  double expected = static_cast<double>(state.iterations()) * 1000 * step / divisor;
  if (interruptsTaken < 0.99 * expected || interruptsTaken > 1.01 * expected)
    state.SkipWithError("the handler did not run once per timer period");
  state.counters["interrupts"] =
      benchmark::Counter(static_cast<double>(interruptsTaken), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TimerInterrupts)->Arg(2)->Arg(12)->Arg(149)->Unit(benchmark::kMillisecond);

}  // namespace
