// The host's sound card through SDL2 audio, fed in blocks from the audio
// sink (see audio_pump.h) on the machine's own thread: SDL's queue carries
// the samples to its device thread, so the machine never shares state.
//
// Latency stays under 60 ms: the device buffer (about 11 ms) plus a queue
// kept at most kMaxQueuedSamples deep. When the queue has run dry (at the
// start, or when the program fell behind) a little silence goes first so
// that the next blocks play without gaps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

class SdlAudio {
 public:
  static constexpr uint32_t kSampleRateHz = 48000;
  static constexpr uint32_t kDeviceBufferSamples = 512;
  static constexpr uint32_t kMaxQueuedSamples = kSampleRateHz * 40 / 1000;
  // Enough to ride out the host's pacing steps (a sleep of a few ms).
  static constexpr uint32_t kRestartSilenceSamples = kSampleRateHz * 20 / 1000;
  static_assert((kDeviceBufferSamples + kMaxQueuedSamples) * 1000 / kSampleRateHz <= 60);

  SdlAudio() = default;
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // False when SDL finds no audio device: the run then stays silent, and
  // nothing is reported.
  bool Open();
  void Queue(const int16_t* samples, size_t count);
  void Close();

  bool IsOpen() const { return device != 0; }
  size_t QueuedSamples() const;
  uint64_t DroppedSamples() const { return dropped; }

 private:
  uint32_t device = 0;
  uint64_t dropped = 0;
};

}  // namespace pc
