#include "apps/modplay/playback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "apps/modplay/module_file.h"
#include "apps/modplay/options.h"
#include "apps/modplay/outputs.h"
#include "apps/modplay/status.h"
#include "modplayer/mixer.h"
#include "modplayer/player.h"
#include "modplayer/sequencer.h"
#include "modplayer/song_length.h"
#include "modplayer/tracker_rules.h"
#include "platform/bios/bios_data.h"
#include "platform/bios/keys.h"
#include "platform/console/console.h"
#include "platform/hardware.h"
#include "platform/host/options.h"
#include "platform/machine.h"

namespace modplay {

Playback playback;

namespace {

using modplayer::channels;
using modplayer::player;
using modplayer::song;

constexpr uint32_t kStatusPeriodMs = 20;
constexpr uint8_t kKeyEscape = 27;
constexpr uint8_t kKeySpace = ' ';
constexpr uint8_t kTimerLineBit = 0x01;  // IRQ 0 in the interrupt controller's mask
constexpr uint16_t kVolumeStep = 32;     // an eighth of full volume per key
constexpr double kSeekStepSeconds = 10;  // [ and ]

// What the timer interrupt watch keeps of the song while it plays.
struct SongWatch {
  bool started[modplayer::kOrderCount + 1] = {};  // order positions that started since the pass began
  uint32_t passesWanted = 0;                      // 0: for ever
  uint64_t interruptLimit = 0;                    // 0: none
  bool limitIsCap = false;                        // the cap of a headless run set interruptLimit
  bool ended = false;                             // the watch masked the timer: the song is over
  bool endedByLimit = false;                      // by interruptLimit rather than by coming round
  bool endAtNextRow = false;                      // the last pass is over once its last row has sounded
  pc::Ticks endedAt = 0;
  pc::InterruptHandler playerHandler = nullptr;
  pc::TimerBlockHandler playerBlock = nullptr;    // the player's block form of it, if any
  uint32_t trackerSongEnds = 0;                   // the tracker sequencer's count of songs come round, seen
};

SongWatch watch;
// The run's ports, as the player is started on them.
uint16_t firstPort = 0;
uint16_t secondPort = 0;
// Where each order position first started in the song's first pass, in
// interrupts from the start (0: not reached), for the keys that go by
// order position.
uint64_t orderStartedAt[modplayer::kOrderCount + 1] = {};
unsigned skippedFiles = 0;  // files of the run that did not play, each counted once

void MaskTimer(bool masked) {
  uint8_t mask = pc::ReadPort(modplayer::kPicMaskPort);
  pc::WritePort(modplayer::kPicMaskPort, masked ? mask | kTimerLineBit : mask & ~kTimerLineBit);
}

void BeginPass(uint16_t position) {
  std::fill(std::begin(watch.started), std::end(watch.started), false);
  if (position >= 1 && position <= modplayer::kOrderCount) watch.started[position] = true;
}

// A pattern starts at `position`. The song has come round when that is
// a position already played in this pass (a jump back), or lies past the
// song's end (the end of the list, or a jump behind it).
void PatternStarted(uint16_t position) {
  if (position <= song.songLength && !watch.started[position]) {
    watch.started[position] = true;
    return;
  }
  ++playback.passes;
  if (watch.passesWanted != 0 && playback.passes >= watch.passesWanted) {
    // The sequencer moves on to the next pattern when it decodes the last
    // row, which is then still to be heard for its ticks.
    watch.endAtNextRow = true;
    return;
  }
  BeginPass(position <= song.songLength ? position : 0);
}

// Under tracker rules the sequencer itself knows when the song comes
// round (a row plays again) and goes on at its restart position; this
// interrupt's sample was mixed before that row started, the last of a
// pass.
void WatchTrackerSong() {
  if (modplayer::tracker.songEnds != watch.trackerSongEnds) {
    watch.trackerSongEnds = modplayer::tracker.songEnds;
    ++playback.passes;
    if (watch.passesWanted != 0 && playback.passes >= watch.passesWanted) watch.ended = true;
  }
}

// The show's main loop starts the song again once the player has run
// past its length (position 0: the pattern end adds 1); the watch does the
// same after every interrupt, single or in a block.
void WrapShowPosition() {
  if (player.orderPos > song.songLength) player.orderPos = 0;
}

// Under the show's rules the watch tells a pass from the positions the
// sequencer starts; the show's loop test is made between every two
// interrupts as the show's main loop would make it at its fastest.
void WatchShowSong() {
  // A row was played just now exactly when this interrupt was a tick
  // (its countdown starts again) that counted the row's ticks down (the
  // row countdown starts again too); the pattern ended with it when the
  // next cell is the first of a pattern.
  bool rowPlayed = player.tickCountdown == player.samplesPerTick && player.speedCountdown == player.speed;
  if (rowPlayed && watch.endAtNextRow) {
    // This interrupt's sample was mixed before the row was decoded: the
    // last of the song's.
    watch.ended = true;
  } else if (rowPlayed && player.rowPos == modplayer::kRowPosStart) {
    PatternStarted(player.orderPos);
  }
  WrapShowPosition();
}

// After each interrupt of the player, heard or skipped: the song position
// is looked at, then the run's limit of interrupts.
void WatchInterrupt() {
  ++playback.interrupts;
  if (modplayer::sequencerRules == modplayer::SequencerRules::Tracker)
    WatchTrackerSong();
  else
    WatchShowSong();
  if (!watch.ended && watch.interruptLimit != 0 && playback.interrupts >= watch.interruptLimit)
    watch.ended = watch.endedByLimit = true;
}

// While no interrupt runs, the speaker's timer channel runs out its last
// count and holds the cone pushed out, a thump at the stop and another at
// the start: the gate is shut while the player is held, and opened again
// (channel 2 put back into its mode) when it goes on.
void HoldSpeaker(bool held) {
  if (player.outputPort != modplayer::kSpeakerPort && player.secondOutputPort != modplayer::kSpeakerPort) return;
  if (held)
    modplayer::DisableSpeaker();
  else
    modplayer::EnableSpeaker();
}

void EndWatchedSong() {
  // No interrupt runs after the last one asked for.
  MaskTimer(true);
  HoldSpeaker(true);
  watch.endedAt = pc::CurrentMachine().now;
}

// The player's timer interrupt, watched.
void WatchedTimerInterrupt() {
  watch.playerHandler();
  WatchInterrupt();
  if (watch.ended) EndWatchedSong();
}

// Its block form: the player's, bounded so that none of its interrupts is
// one the watch would act on. Those come on ticks (the song's positions)
// or at the limit, which the watched handler takes.
void WatchedTimerBlock(pc::TimerBlock& block) {
  if (watch.ended) return;
  uint64_t most = std::max({block.most, block.mostTwo, block.mostDsp});
  if (watch.interruptLimit != 0) {
    if (playback.interrupts + 1 >= watch.interruptLimit) return;
    most = std::min<uint64_t>(most, watch.interruptLimit - playback.interrupts - 1);
  }
  const bool trackerRules = modplayer::sequencerRules == modplayer::SequencerRules::Tracker;
  if (trackerRules) {
    if (modplayer::tracker.songEnds != watch.trackerSongEnds) return;
  } else if (player.tickCountdown > player.samplesPerTick) {
    // A countdown that comes down to a full tick's would look like a row.
    most = std::min<uint64_t>(most, player.tickCountdown - player.samplesPerTick - 1u);
  }
  if (most == 0) return;
  block.most = static_cast<uint32_t>(std::min<uint64_t>(block.most, most));
  block.mostTwo = static_cast<uint32_t>(std::min<uint64_t>(block.mostTwo, most));
  block.mostDsp = static_cast<uint32_t>(std::min<uint64_t>(block.mostDsp, most));
  watch.playerBlock(block);
  playback.interrupts += block.count;
  if (!trackerRules && block.count != 0) WrapShowPosition();
}

// Interrupts that ran between the player's start and the watch: the start
// leaves one interrupt to the first tick, and each interrupt on the way
// counts the tick countdown down from a full tick.
uint64_t InterruptsBeforeWatch() {
  if (player.tickCountdown == 1) return 0;
  return uint64_t{player.samplesPerTick} + 1 - player.tickCountdown;
}

uint64_t InterruptsForSeconds(double seconds) {
  return static_cast<uint64_t>(std::ceil(seconds * pc::kPitInputHz / player.timerDivisor));
}

void SetLimits() {
  // Each song ends once, live as in a recording, unless a count of
  // interrupts is what ends it.
  uint32_t loopsDefault = options.interrupts ? 0 : 1;
  watch.passesWanted = playback.looping ? 0 : options.loops.value_or(loopsDefault);
  uint64_t limit = options.interrupts.value_or(0);
  if (options.seconds) {
    uint64_t timed = InterruptsForSeconds(*options.seconds);
    limit = limit == 0 ? timed : std::min(limit, timed);
  }
  if (playback.headless) {
    uint64_t cap = InterruptsForSeconds(std::max<double>(options.capSeconds, options.seconds.value_or(0)));
    watch.limitIsCap = limit == 0 || cap < limit;
    limit = limit == 0 ? cap : std::min(limit, cap);
  }
  watch.interruptLimit = limit;
}

void ApplyMutes() {
  for (int c = 0; c < modplayer::kChannelCount; ++c)
    channels[c].channelMask = playback.muted[c] ? 0 : modplayer::kChannelAudible;
}

// The staged song on the run's ports, with the watch in front of the
// player and the run's volume, mutes and pause.
uint8_t StartSong(uint16_t first, uint16_t second) {
  // Each song (and a song started again) begins as the first one does.
  modplayer::PlayerDefaults();
  uint8_t result = modplayer::StartPlayer(kStagedName, first, second, options.rate);
  if (result != modplayer::kStartPlaying) return result;
  watch = SongWatch{};
  watch.playerHandler = pc::GetInterruptVector(modplayer::kTimerInterrupt);
  pc::SetInterruptVector(modplayer::kTimerInterrupt, WatchedTimerInterrupt);
  watch.playerBlock = pc::GetTimerBlockForm(watch.playerHandler);
  pc::SetTimerBlockForm(WatchedTimerInterrupt, watch.playerBlock ? WatchedTimerBlock : nullptr);
  playback.interrupts = InterruptsBeforeWatch();
  playback.passes = 0;
  BeginPass(player.orderPos);
  SetLimits();
  player.masterVolume = playback.masterVolume;
  ApplyMutes();
  if (statusView.paused) {
    MaskTimer(true);
    HoldSpeaker(true);
  }
  return result;
}

// A two-port player leaves the DSP waiting for the data byte of a 10h it
// sent ahead; silence completes it, so that the next start's bytes reach
// the DSP as commands.
void StopSong() {
  bool pairOpen = player.playing && player.stereo && modplayer::IsSoundBlasterPort(player.outputPort);
  modplayer::StopPlayer();
  if (pairOpen) modplayer::DspWrite(modplayer::kSilence);
}

// The song's first pass, played by the sequencer alone (nothing is mixed
// and no time goes by) from a start of its own, up to the cap: where each
// order position begins.
void FindOrderStarts() {
  std::fill(std::begin(orderStartedAt), std::end(orderStartedAt), 0);
  // On a plain port: a DSP would get the start's bytes. The sequencer
  // does not look at the ports.
  modplayer::PlayerDefaults();
  if (modplayer::StartPlayer(kStagedName, kDacPort, 0, options.rate) != modplayer::kStartPlaying) return;
  MaskTimer(true);
  watch = SongWatch{};
  watch.passesWanted = 1;
  watch.interruptLimit = InterruptsForSeconds(options.capSeconds);
  playback.interrupts = 0;
  playback.passes = 0;
  BeginPass(player.orderPos);
  uint16_t lastPosition = player.orderPos;
  while (!watch.ended) {
    // The interrupts between two ticks only count down.
    uint64_t quiet = player.tickCountdown - 1u;
    player.tickCountdown = 1;
    playback.interrupts += quiet;
    if (playback.interrupts >= watch.interruptLimit) {
      watch.endedByLimit = true;
      break;
    }
    modplayer::RunTickCountdown();
    WatchInterrupt();
    // The sequencer has just gone on to the position: the next row it
    // plays is that position's first.
    uint16_t position = player.orderPos;
    if (position != lastPosition && position >= 1 && position <= modplayer::kOrderCount &&
        orderStartedAt[position] == 0)
      orderStartedAt[position] = playback.interrupts;
    lastPosition = position;
  }
  modplayer::StopPlayer();
}

// Plays on without sound to `target` interrupts from the start (or to
// the song's end on the way): the mixer's channels move as they would,
// the sequencer plays its ticks and the watch looks on.
void SkipTo(uint64_t target) {
  while (playback.interrupts < target && !watch.ended) {
    for (modplayer::ChannelState& c : channels) modplayer::AdvanceChannel(c);
    modplayer::RunTickCountdown();
    WatchInterrupt();
  }
  if (watch.ended) EndWatchedSong();
}

// To a time in the song; back means from its start again.
void SeekTo(uint64_t target) {
  if (target < playback.interrupts) {
    StopSong();
    if (StartSong(firstPort, secondPort) != modplayer::kStartPlaying) {
      watch.ended = true;
      return;
    }
  }
  SkipTo(target);
}

void SeekBySeconds(double seconds) {
  auto step = static_cast<uint64_t>(std::llround(std::abs(seconds) * pc::kPitInputHz / player.timerDivisor));
  uint64_t now = playback.interrupts;
  SeekTo(seconds < 0 ? (now > step ? now - step : 0) : now + step);
}

// The order position that the previous/next keys count from: the pattern
// behind the song's end counts as the last position. The clock follows to
// where that position begins in the song; a position that the song's
// first pass does not reach is jumped to as it stands.
void SeekByOrder(int delta) {
  int length = std::max<int>(song.songLength, 1);
  int at = player.orderPos;
  if (at < 1 || at > length) at = length;
  int target = at + delta;
  if (target < 1) target = 1;
  if (target > length) target = 1;  // past the last position: the start
  if (target == 1) {
    SeekTo(0);
    return;
  }
  if (orderStartedAt[target] != 0) {
    SeekTo(orderStartedAt[target]);
    return;
  }
  if (modplayer::sequencerRules == modplayer::SequencerRules::Tracker) {
    modplayer::TrackerSeekOrder(modplayer::tracker, static_cast<uint8_t>(target - 1));
    player.orderPos = static_cast<uint16_t>(target);
    return;
  }
  // What the sequencer does at a pattern's end, to the position chosen:
  // the next row played is the first of its pattern.
  player.orderPos = static_cast<uint16_t>(target);
  player.rowPos = modplayer::kRowPosStart;
  modplayer::LoadPattern();
  BeginPass(player.orderPos);
}

void ChangeVolume(int delta) {
  int volume = std::clamp<int>(player.masterVolume + delta, 0, modplayer::kFullMasterVolume);
  player.masterVolume = playback.masterVolume = static_cast<uint16_t>(volume);
}

void SetPaused(bool paused) {
  if (statusView.paused == paused) return;
  statusView.paused = paused;
  if (watch.ended) return;
  MaskTimer(paused);
  HoldSpeaker(paused);
}

// l: the song repeats until l again, and then ends when it next comes
// round (or at once, when it has come round as often as asked).
void ToggleLooping() {
  playback.looping = !playback.looping;
  if (playback.looping) {
    watch.passesWanted = 0;
  } else {
    uint32_t wanted = options.loops.value_or(options.interrupts ? 0 : 1);
    watch.passesWanted = wanted == 0 ? 0 : std::max(wanted, playback.passes + 1);
  }
}

bool BreakPressed() {
  pc::Machine& m = pc::CurrentMachine();
  return (m.ReadByte(pc::kBdaBreakFlag) & pc::kBreakPressed) != 0;
}

// Reads the keys that came. Gives false once the song is to end.
bool HandleKeys() {
  while (pc::KeyPressed()) {
    uint8_t key = pc::ReadKey();
    if (BreakPressed()) break;
    if (key == 0) {
      uint8_t scan = pc::ReadKey();
      if (scan == pc::kScanLeft) SeekByOrder(-1);
      if (scan == pc::kScanRight) SeekByOrder(+1);
      continue;
    }
    switch (key) {
      case kKeyEscape:
      case 'q':
      case 'Q':
        playback.end = SongEnd::Stopped;
        return false;
      case 'n':
      case 'N':
        playback.end = SongEnd::Next;
        return false;
      case 'p':
      case 'P':
        playback.end = SongEnd::Previous;
        return false;
      case kKeySpace: SetPaused(!statusView.paused); break;
      case '+':
      case '=': ChangeVolume(+kVolumeStep); break;
      case '-':
      case '_': ChangeVolume(-kVolumeStep); break;
      case '[': SeekBySeconds(-kSeekStepSeconds); break;
      case ']': SeekBySeconds(+kSeekStepSeconds); break;
      case 'l':
      case 'L': ToggleLooping(); break;
      case 'h':
      case 'H':
      case '?':
        statusView.showKeys = !statusView.showKeys;
        if (!playback.headless) DrawStatusFrame();
        break;
      case '1':
      case '2':
      case '3':
      case '4':
        playback.muted[key - '1'] = !playback.muted[key - '1'];
        ApplyMutes();
        break;
      default: break;
    }
  }
  if (BreakPressed()) {
    playback.end = SongEnd::Interrupted;
    return false;
  }
  return true;
}

void ShowStatus() {
  statusView.musicTicks = playback.interrupts * player.timerDivisor;
  statusView.lengthTicks.reset();
  if (playback.lengthInterrupts) statusView.lengthTicks = *playback.lengthInterrupts * player.timerDivisor;
  statusView.looping = playback.looping;
  std::copy(std::begin(playback.muted), std::end(playback.muted), std::begin(statusView.muted));
  DrawStatus();
}

void PlaySong() {
  pc::Machine& machine = pc::CurrentMachine();
  if (!playback.headless) {
    // The messages wait until the terminal is given back; the screen says
    // that there are some.
    statusView.notice = !playback.soundOpened ? "No sound output on this host: the song plays silently." : "";
    if (playback.soundOpened && skippedFiles > 0)
      statusView.notice = std::to_string(skippedFiles) + (skippedFiles == 1 ? " file" : " files") +
                          " would not play; the reasons follow when the run ends.";
    DrawStatusFrame();
  }
  // Paused, a headless run has nothing to end it but its cap.
  pc::Ticks startedAt = machine.now;
  pc::Ticks headlessEnd = startedAt + static_cast<pc::Ticks>(
                                          std::max(options.capSeconds, options.seconds.value_or(0)) * pc::kPitInputHz);
  for (;;) {
    if (watch.ended) {
      playback.end = watch.endedByLimit && watch.limitIsCap ? SongEnd::Limit : SongEnd::Played;
      break;
    }
    if (!HandleKeys()) break;
    if (!playback.headless) ShowStatus();
    if (playback.headless && machine.now >= headlessEnd) {
      playback.end = SongEnd::Limit;
      break;
    }
    pc::DelayMilliseconds(kStatusPeriodMs);
    // The recording ends with the song's last interrupt, not with the step.
    PumpOutputs(machine, watch.ended ? watch.endedAt : machine.now);
  }
  PumpOutputs(machine, watch.ended ? watch.endedAt : machine.now);
  if (!playback.headless) ShowStatus();
}

// Takes the taps and sinks off the machine on every way out of the
// program, also when the host ends it early (a time limit, a key script
// that ran out): they hold on to the machine's devices.
struct OutputsOnMachine {
  pc::Machine& machine;
  ~OutputsOnMachine() { DetachOutputs(machine); }
};

const char* StartResultText(uint8_t result) {
  switch (result) {
    case modplayer::kStartCannotOpen: return "cannot open the file";
    case modplayer::kStartNoMemory: return "not enough memory for the module (more with --pc-free-memory)";
    case modplayer::kStartNoPort: return "no output port";
    default: return "unknown";
  }
}

// Plays the module staged on the drive; gives the file's exit code.
int PlayStagedSong(const ModuleFile& module) {
  pc::Machine& machine = pc::CurrentMachine();
  const std::string file = ShownPath(module.path);
  playback.end = SongEnd::NotStarted;
  playback.looping = false;
  std::fill(std::begin(statusView.meter), std::end(statusView.meter), 0);
  // The order positions' starts serve the Left and Right keys only.
  if (playback.keysCanCome) {
    FindOrderStarts();
  } else {
    std::fill(std::begin(orderStartedAt), std::end(orderStartedAt), 0);
  }
  OutputsOnMachine attached{machine};
  // The taps go on before the start, so that a DSP's bytes of the start
  // pass them too; what they keep waits in memory until the file opens.
  AttachTaps(machine, firstPort, secondPort);
  uint8_t result = StartSong(firstPort, secondPort);
  playback.startResult = result;
  playback.lengthInterrupts.reset();
  if (result == modplayer::kStartPlaying && playback.measuresLength) {
    // The length that --info gives, from the same measure.
    modplayer::SongDuration duration = modplayer::MeasureSongDuration(options.rules, options.rate);
    if (!duration.capped) playback.lengthInterrupts = duration.interrupts;
  }
  if (result != modplayer::kStartPlaying) {
    if (result == modplayer::kStartNoMemory && module.shortBy > 0)
      ReportShortFile(file, module.shortBy, false, "start", result);
    else
      Complain("modplay: %s: %s (start result %u)\n", file.c_str(), StartResultText(result), result);
    return result;
  }
  if (module.shortBy > 0) ReportShortFile(file, module.shortBy, true, "start", result);
  if (!OpenOutputs(firstPort, secondPort)) {
    StopSong();
    playback.end = SongEnd::OutputFailed;
    pc::EndProgram(pc::kExitCannotWrite);
  }
  AttachSinks(machine, firstPort, secondPort);
  PlaySong();
  DetachOutputs(machine);
  StopSong();
  if (playback.end == SongEnd::Limit)
    Complain("modplay: %s: stopped after %g seconds, the cap of a headless run (--cap or --time sets "
                 "another)\n", file.c_str(), std::max(options.capSeconds, options.seconds.value_or(0)));
  return playback.end == SongEnd::Interrupted ? kExitInterrupted : 0;
}

// The run's ports: a Sound Blaster is looked for once; a DSP port given by
// number needs a card that answers there, as the mixer drops every byte
// that a DSP does not take and the run would be silent.
void ChooseDevice() {
  firstPort = options.firstPort;
  secondPort = options.secondPort;
  if (options.device == Device::SoundBlaster) {
    firstPort = modplayer::DetectSoundBlaster();
    // The default on a machine without a card (--pc-sb=off): the speaker.
    if (firstPort == modplayer::kNoDevice && !options.deviceNamed) firstPort = modplayer::kSpeakerPort;
    if (firstPort == modplayer::kNoDevice) {
      playback.startResult = kExitNoCard;
      Complain("modplay: no Sound Blaster found (see --pc-sb, or --device=speaker or dac)\n");
      pc::EndProgram(kExitNoCard);
    }
  }
  uint16_t dspPort = firstPort != modplayer::kNoDevice ? firstPort : secondPort;
  if (options.device == Device::Ports && modplayer::IsSoundBlasterPort(dspPort) &&
      modplayer::DetectSoundBlaster() != dspPort) {
    playback.startResult = kExitNoCard;
    Complain("modplay: no Sound Blaster answers at port %Xh (see --pc-sb)\n", dspPort);
    pc::EndProgram(kExitNoCard);
  }
}

}  // namespace

std::shared_ptr<pc::VolumeNode> MakePlayDrive() {
  auto root = std::make_shared<pc::VolumeNode>();
  auto file = std::make_unique<pc::VolumeNode>();
  file->directory = false;
  file->data = std::make_shared<const std::string>();
  root->children[kStagedName] = std::move(file);
  return root;
}

void PlayEntry() {
  playback.startResult.reset();
  playback.end = SongEnd::NotStarted;
  playback.result = 0;
  skippedFiles = 0;
  statusView.paused = false;
  statusView.showKeys = false;
  statusView.fileCount = static_cast<unsigned>(options.files.size());
  pc::SetBreakCheck(false);
  modplayer::PlayerDefaults();
  modplayer::sequencerRules = options.rules;
  modplayer::SetSeparation(options.separation.value_or(
      options.rules == modplayer::SequencerRules::Show ? modplayer::kFullSeparation : kDefaultSeparation));
  ChooseDevice();
  size_t index = 0;
  std::vector<bool> skipped(options.files.size());
  while (index < options.files.size()) {
    const std::string& path = options.files[index];
    statusView.fileNumber = static_cast<unsigned>(index + 1);
    statusView.fileName = ShownPath(path);
    ModuleFile module;
    playback.end = SongEnd::NotStarted;
    int code = ReadModuleFile(path, module);
    if (code == 0) {
      statusView.title = module.title;
      // The drive's one file is the song to play; nothing holds the one
      // before open (the loader closed it).
      playback.drive->children.at(kStagedName)->data = std::make_shared<const std::string>(std::move(module.bytes));
      code = PlayStagedSong(module);
    }
    if (playback.result == 0) playback.result = code;
    if (code != 0 && code != kExitInterrupted && !skipped[index]) {
      skipped[index] = true;
      ++skippedFiles;
    }
    // A recording with a file left out would not be the one asked for.
    if (playback.result != 0 && playback.result != kExitInterrupted && WantsOutputs()) break;
    if (playback.end == SongEnd::Stopped || playback.end == SongEnd::Interrupted) break;
    if (playback.end == SongEnd::Previous)
      index = index > 0 ? index - 1 : 0;
    else
      ++index;
  }
  // What the screen shows stays on the terminal after the run: the last
  // status with the cursor below it.
  if (!playback.headless) LeaveStatus();
}

}  // namespace modplay
