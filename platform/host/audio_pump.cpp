#include "platform/host/audio_pump.h"

#include <memory>

#include "platform/devices/audio_sink.h"

namespace pc {

namespace {
constexpr size_t kBlockSamples = 2048;
}

AudioPump::AudioPump(Machine& m) : machine(m), block(kBlockSamples) {
  if (!machine.audio) machine.audio = std::make_unique<AudioSink>(machine);
}

AudioPump::~AudioPump() { Stop(); }

void AudioPump::AddConsumer(Consumer consumer) { consumers.push_back(std::move(consumer)); }

void AudioPump::Pump() {
  while (size_t n = machine.audio->RenderUntil(machine.now, block.data(), block.size()))
    for (const Consumer& c : consumers) c(block.data(), n);
}

void AudioPump::StartPeriodic() {
  if (periodic) return;
  periodic = true;
  ScheduleNext();
}

void AudioPump::ScheduleNext() {
  event = machine.ScheduleAt(machine.now + kPeriodTicks, [this] {
    event = 0;
    Pump();
    if (periodic) ScheduleNext();
  });
}

void AudioPump::Stop() {
  periodic = false;
  if (event) machine.Cancel(event);
  event = 0;
}

}  // namespace pc
