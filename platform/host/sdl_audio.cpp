#include "platform/host/sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

namespace pc {

SdlAudio::~SdlAudio() { Close(); }

bool SdlAudio::Open() {
  if (device) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  want.freq = kSampleRateHz;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kDeviceBufferSamples;
  want.callback = nullptr;  // fed with SDL_QueueAudio
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the device wants.
  device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!device) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_PauseAudioDevice(device, 0);
  return true;
}

size_t SdlAudio::QueuedSamples() const {
  return device ? SDL_GetQueuedAudioSize(device) / sizeof(int16_t) : 0;
}

void SdlAudio::Queue(const int16_t* samples, size_t count) {
  if (!device || count == 0) return;
  size_t queued = QueuedSamples();
  if (queued == 0) {
    std::vector<int16_t> silence(kRestartSilenceSamples, 0);
    SDL_QueueAudio(device, silence.data(), static_cast<uint32_t>(silence.size() * sizeof(int16_t)));
    queued = silence.size();
  }
  // The host runs ahead of the card (a pacing hiccup): what would push the
  // latency past the limit is dropped rather than delayed.
  size_t room = queued < kMaxQueuedSamples ? kMaxQueuedSamples - queued : 0;
  size_t n = std::min(count, room);
  dropped += count - n;
  if (n) SDL_QueueAudio(device, samples, static_cast<uint32_t>(n * sizeof(int16_t)));
}

void SdlAudio::Close() {
  if (!device) return;
  SDL_CloseAudioDevice(device);
  device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace pc
