#include "modplayer/player.h"

#include "modplayer/mixer.h"
#include "modplayer/sequencer.h"
#include "modplayer/tracker_rules.h"
#include "platform/hardware.h"

namespace modplayer {

void PlayerDefaults() {
  player.oldTimerVector = pc::GetInterruptVector(kTimerInterrupt);
  player.timerDivisor = kDefaultTimerDivisor;
  player.rateConstant = kDefaultRateConstant;
  player.speed = kDefaultSpeed;
  player.speedCountdown = kDefaultSpeed;
  player.masterVolume = kFullMasterVolume;
  player.playing = 0;
  moduleBase = 0;
}

void SetTiming(uint16_t rate) {
  // Below 4661 Hz the divisor would not fit the timer's one byte (and rate
  // 0 would divide by zero): such a rate plays at 4661 Hz, the slowest the
  // player can program, instead of at whatever its low byte gives.
  if (rate < kMinRateHz) rate = kMinRateHz;
  player.timerDivisor = static_cast<uint16_t>(kPlayerTimerHz / rate);
  player.samplesPerTick = static_cast<uint16_t>(kSamplesPerTickDividend / player.timerDivisor);
  player.rateConstant = static_cast<uint32_t>(kRateConstantFactor) * player.timerDivisor;
}

void ProgramTimer0(uint8_t reload) {
  pc::WritePort(kTimerControlPort, kTimer0SquareWave);
  pc::WritePort(kTimer0Port, reload);
  pc::WritePort(kTimer0Port, 0);
}

uint8_t StartPlayer(std::string_view fileName, uint16_t firstPort, uint16_t secondPort, uint16_t rate) {
  SetTiming(rate);
  player.outputPort = firstPort;
  player.secondOutputPort = secondPort;
  if (firstPort == kNoDevice && secondPort == kNoDevice) return kStartNoPort;
  if (player.outputPort == kNoDevice) {
    player.outputPort = secondPort;
    player.secondOutputPort = kNoDevice;
  }
  player.stereo = player.outputPort != kNoDevice && player.secondOutputPort != kNoDevice ? 1 : 0;

  uint8_t loaded = LoadModule(fileName);
  if (loaded != kLoadOk) return loaded;

  // Four silent channels; the fields not set here keep what they held.
  for (ChannelState& channel : channels) {
    channel.channelMask = kChannelAudible;
    channel.volume = kMaxVolume;
    channel.stepWhole = 0;
    channel.instrument = 0;
    channel.sampleData = nullptr;
  }
  // Speed and its countdown carry over: after the defaults the first tick
  // is the first interrupt and the first row is decoded at the sixth.
  player.orderPos = 1;
  player.rowPos = kRowPosStart;
  player.tickCountdown = 1;
  LoadPattern();
  if (sequencerRules == SequencerRules::Tracker) StartTrackerSong(tracker);
  // The handlers reach all of this through the player's global records.

  if (IsSoundBlasterPort(player.outputPort)) {
    PrepareDsp();
    // The two-port handler sends each 10h after its data byte, for the
    // next interrupt; this one introduces the first byte, which would
    // otherwise reach the DSP as a command.
    if (player.stereo) DspWrite(kDspDirectOutput);
  }

  player.savedPicMask = pc::ReadPort(kPicMaskPort);
  pc::DisableInterrupts();
  pc::WritePort(kPicMaskPort, kPlayingPicMask);
  pc::EnableInterrupts();

  // The handler takes the timer over: the system's own tick does not run
  // while the music plays.
  pc::SetInterruptVector(kTimerInterrupt, player.stereo ? TwoPortSampleInterrupt : MonoSampleInterrupt);
  if (player.stereo)
    pc::SetTimerBlockForm(TwoPortSampleInterrupt, TwoPortSampleBlock);
  else
    pc::SetTimerBlockForm(MonoSampleInterrupt, MonoSampleBlock);
  ProgramTimer0(static_cast<uint8_t>(player.timerDivisor));
  EnableSpeaker();
  player.playing = 1;
  return kStartPlaying;
}

void StopPlayer() {
  if (!player.playing) return;
  player.playing = 0;
  // No player interrupt may run once the song is released: everything is
  // masked before the timer and the vector go back.
  pc::DisableInterrupts();
  pc::WritePort(kPicMaskPort, kAllMasked);
  pc::EnableInterrupts();
  ProgramTimer0(0);
  pc::SetInterruptVector(kTimerInterrupt, player.oldTimerVector);
  pc::DisableInterrupts();
  pc::WritePort(kPicMaskPort, player.savedPicMask & kTimerAndKeyboardOpen);
  pc::EnableInterrupts();
  DisableSpeaker();
  FreeModule();
}

}  // namespace modplayer
