// The module loader, then a stretch of playing: the input is the module
// file "MURKELD." on a scratch drive, started on the PC speaker and played
// from the real timer interrupt for two seconds of virtual time, the song
// looped the way the show loops it, then stopped. Every interrupt checks
// that each playing channel reads inside its own sample block (the blocks
// lie in the virtual heap, where the address sanitizer cannot see a read
// past one), and at the end the heap must be whole again.
#include <cstdint>

#include "fuzz_support.h"
#include "modplayer/mixer.h"
#include "modplayer/module.h"
#include "modplayer/player.h"
#include "platform/machine.h"
#include "platform/runtime.h"

namespace {

using namespace modplayer;

constexpr uint16_t kRates[] = {6000, 8000, 10000, 12000};
constexpr pc::Ticks kPlayTicks = 2 * pc::kPitInputHz;
constexpr pc::Ticks kPassTicks = pc::kPitInputHz / 10;  // how often the "show" loops the song

// The slot whose block each channel read from at the last check. A channel
// keeps its sample for many interrupts, so the slots are searched again
// only when its sample pointer is no longer the one its cached slot holds.
// Reset for every input.
const SampleSlot* channelOwners[kChannelCount];

const SampleSlot* FindOwner(const int8_t* sampleData) {
  const SampleSlot* owner = nullptr;
  for (int k = 1; k <= kSlotCount; ++k) {
    if (song.sampleTable[k].sampleData == sampleData) owner = &song.sampleTable[k];
  }
  return owner;
}

void CheckChannels() {
  for (int i = 0; i < kChannelCount; ++i) {
    const ChannelState& c = channels[i];
    FUZZ_CHECK(c.volume <= kMaxVolume);
    if (c.sampleData == nullptr) continue;
    const SampleSlot*& owner = channelOwners[i];
    // The table stays as loaded while the song plays, so a cached slot that
    // still holds the pointer is the one a full search would find.
    if (owner == nullptr || owner->sampleData != c.sampleData) owner = FindOwner(c.sampleData);
    FUZZ_CHECK(owner != nullptr);
    uint32_t size = static_cast<uint32_t>(owner->sampleEnd - owner->sampleStart);
    FUZZ_CHECK(c.position < size);
    FUZZ_CHECK(c.sampleEnd <= size);
    if (c.loopStart != 0) FUZZ_CHECK(c.loopStart < c.loopEnd && c.loopEnd <= size);
  }
  FUZZ_CHECK(player.patternPointer.offset <= kPatternSize);
}

void CheckedSampleInterrupt() {
  MonoSampleInterrupt();
  CheckChannels();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchDirectory drive("module");
  fuzz::WriteBytes(drive.path / "MURKELD", data, size);
  pc::MachineConfig config;
  config.drivePath = drive.path.string();
  pc::Machine machine(config);
  moduleBase = 0;
  PlayerDefaults();
  for (const SampleSlot*& owner : channelOwners) owner = nullptr;
  uint32_t freeBefore = pc::MemAvail();
  uint16_t rate = kRates[size % std::size(kRates)];
  uint8_t started = 0;
  try {
    started = StartPlayer("Murkeld.", kSpeakerPort, 0, rate);
  } catch (const pc::ProgramExit&) {
    std::abort();  // loading never stops the program: it reports by its result
  }
  if (started != kStartPlaying) {
    FUZZ_CHECK(started == kStartCannotOpen || started == kStartNoMemory);
    FUZZ_CHECK(pc::MemAvail() == freeBefore);
    return 0;
  }
  CheckChannels();
  machine.vectors[kTimerInterrupt] = CheckedSampleInterrupt;
  for (pc::Ticks end = machine.now + kPlayTicks; machine.now < end;) {
    machine.AdvanceTo(machine.now + kPassTicks);
    if (static_cast<uint16_t>(song.songLength) < player.orderPos) player.orderPos = 0;
  }
  StopPlayer();
  FUZZ_CHECK(pc::MemAvail() == freeBefore);
  return 0;
}
