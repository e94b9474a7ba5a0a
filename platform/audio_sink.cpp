#include "platform/audio_sink.h"

#include <algorithm>

#include "platform/machine.h"
#include "platform/parallel_dac.h"
#include "platform/sound_blaster.h"

namespace pc {

namespace {
// One-pole low-pass coefficient in 1/65536ths: 1 - exp(-2 pi 12000 / 48000).
// Two such poles in a row are 3 dB down at about 9 kHz.
constexpr int64_t kLowPassCoefficient = 51912;
constexpr int64_t kHalf16 = 1 << 15;
// The DC estimate follows the signal with a time constant of 2^11 samples
// (43 ms): a corner near 4 Hz, far below anything a program plays.
constexpr int kDcShift = 11;
constexpr int kFraction = 8;     // filter states carry 8 bits below the PCM unit
constexpr int kDcFraction = 12;  // and the DC estimate 12 more
constexpr uint8_t kBothSpeakerBits = 0x03;

// Compacting the pending buffer once this many samples were taken keeps
// the copy cost small beside the rendering.
constexpr size_t kCompactAfter = 4096;
}  // namespace

AudioSink::AudioSink(Machine& m, AudioSinkOptions o) : machine(m), options(o) {
  integratedTo = machine.now;
  sampleEndUnit = integratedTo * kSampleRateHz + kPitInputHz;
  speakerDriven = (machine.systemControl.Value() & kBothSpeakerBits) == kBothSpeakerBits;
  deviceLevels = DeviceLevels();
  FollowTimer(machine.now);
  // The filters start settled on what the devices put out now, so that
  // attaching a sink does not click.
  int64_t start = static_cast<int64_t>(Level()) << kFraction;
  lowPass1 = lowPass2 = start;
  dcEstimate = start << kDcFraction;

  previousChannel2Changed = std::move(machine.pit.channel2Changed);
  machine.pit.channel2Changed = [this](Ticks at) { OnChannel2Changed(at); };
  previousSpeakerChanged = std::move(machine.systemControl.speakerChanged);
  machine.systemControl.speakerChanged = [this](Ticks at) { OnSpeakerGateChanged(at); };
  if (machine.soundBlaster) {
    previousSoundBlasterChanged = std::move(machine.soundBlaster->outputChanged);
    machine.soundBlaster->outputChanged = [this](Ticks at) {
      OnLevelChanged(at);
      if (previousSoundBlasterChanged) previousSoundBlasterChanged(at);
    };
  }
  if (machine.parallelDac) {
    previousDacChanged = std::move(machine.parallelDac->outputChanged);
    machine.parallelDac->outputChanged = [this](Ticks at) {
      OnLevelChanged(at);
      if (previousDacChanged) previousDacChanged(at);
    };
  }
}

AudioSink::~AudioSink() {
  machine.pit.channel2Changed = std::move(previousChannel2Changed);
  machine.systemControl.speakerChanged = std::move(previousSpeakerChanged);
  if (machine.soundBlaster) machine.soundBlaster->outputChanged = std::move(previousSoundBlasterChanged);
  if (machine.parallelDac) machine.parallelDac->outputChanged = std::move(previousDacChanged);
}

int32_t AudioSink::DeviceLevels() const {
  int32_t sum = 0;
  if (machine.soundBlaster && machine.soundBlaster->SpeakerOn())
    sum += (machine.soundBlaster->Level() - SoundBlaster::kSilence) * kDacStep;
  if (machine.parallelDac) sum += machine.parallelDac->CentredSum() * kDacStep;
  return sum;
}

void AudioSink::FollowTimer(Ticks at) {
  timerAsProgrammed.reset();
  timerAsProgrammed.emplace(machine.pit);
  if (speakerDriven) {
    speakerHigh = timerAsProgrammed->Channel2OutputAt(at);
    nextSpeakerEdge = timerAsProgrammed->Channel2NextEdgeAfter(at);
  } else {
    // An undriven cone has no edges to follow; its level is picked up
    // again from the timer when the gate bits are set.
    nextSpeakerEdge = kNever;
  }
}

void AudioSink::OnChannel2Changed(Ticks at) {
  at = std::max(at, integratedTo);
  CatchUp(at);
  FollowTimer(at);
  if (previousChannel2Changed) previousChannel2Changed(at);
}

void AudioSink::OnSpeakerGateChanged(Ticks at) {
  at = std::max(at, integratedTo);
  CatchUp(at);
  speakerDriven = (machine.systemControl.Value() & kBothSpeakerBits) == kBothSpeakerBits;
  FollowTimer(at);
  if (previousSpeakerChanged) previousSpeakerChanged(at);
}

void AudioSink::OnLevelChanged(Ticks at) {
  CatchUp(std::max(at, integratedTo));
  deviceLevels = DeviceLevels();
}

void AudioSink::CatchUp(Ticks t) {
  while (nextSpeakerEdge <= t) {
    Ticks edge = nextSpeakerEdge;
    IntegrateTo(edge);
    speakerHigh = timerAsProgrammed->Channel2OutputAt(edge);
    nextSpeakerEdge = timerAsProgrammed->Channel2NextEdgeAfter(edge);
  }
  IntegrateTo(t);
}

void AudioSink::IntegrateTo(Ticks t) {
  if (t <= integratedTo) return;
  uint64_t unit = integratedTo * kSampleRateHz;
  const uint64_t end = t * kSampleRateHz;
  const int64_t level = Level();
  while (end >= sampleEndUnit) {
    area += level * static_cast<int64_t>(sampleEndUnit - unit);
    unit = sampleEndUnit;
    EmitSample(area);
    area = 0;
    sampleEndUnit += kPitInputHz;
  }
  area += level * static_cast<int64_t>(end - unit);
  integratedTo = t;
}

void AudioSink::EmitSample(int64_t sampleArea) {
  // The average level over the sample, with kFraction bits below the unit.
  int64_t x = sampleArea * (int64_t{1} << kFraction) / kPitInputHz;
  if (options.lowPass) {
    // Rounded, so that a held level is reached exactly and not 1 below.
    lowPass1 += ((x - lowPass1) * kLowPassCoefficient + kHalf16) >> 16;
    lowPass2 += ((lowPass1 - lowPass2) * kLowPassCoefficient + kHalf16) >> 16;
    x = lowPass2;
  }
  if (options.removeDc) {
    dcEstimate += ((x << kDcFraction) - dcEstimate + (int64_t{1} << (kDcShift - 1))) >> kDcShift;
    x -= dcEstimate >> kDcFraction;
  }
  int64_t pcm = std::clamp<int64_t>(x >> kFraction, INT16_MIN, INT16_MAX);
  if (PendingSamples() >= kMaxPendingSamples) {
    ++pendingRead;
    ++droppedSamples;
    if (pendingRead >= kCompactAfter) {
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pendingRead));
      pendingRead = 0;
    }
  }
  pending.push_back(static_cast<int16_t>(pcm));
  ++samplesRendered;
}

size_t AudioSink::RenderUntil(Ticks now, int16_t* out, size_t max) {
  // Never past the machine's own time: a device change still to come
  // would land in samples already given out.
  Ticks target = std::min(now, machine.now);
  if (target > integratedTo) CatchUp(target);
  size_t n = std::min(max, PendingSamples());
  std::copy_n(pending.begin() + static_cast<std::ptrdiff_t>(pendingRead), n, out);
  pendingRead += n;
  if (pendingRead == pending.size()) {
    pending.clear();
    pendingRead = 0;
  } else if (pendingRead >= kCompactAfter) {
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pendingRead));
    pendingRead = 0;
  }
  return n;
}

}  // namespace pc
