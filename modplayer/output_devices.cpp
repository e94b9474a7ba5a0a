#include "modplayer/output_devices.h"

#include "modplayer/player_state.h"
#include "platform/hardware.h"

namespace modplayer {

namespace {

// The first sample that gets each count 1..63 (index 0 is count 1). From
// count 18 to 47 every sample adds one count.
constexpr std::array<uint8_t, 63> kCountStarts = {
    0,   11,  20,  30,  40,  50,  61,  68,  80,  89,  94,  98,  102, 105, 107, 109, 111,  // 1..17
    113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,            // 18..32
    128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142,            // 33..47
    143, 145, 147, 149, 152, 155, 158, 162, 167, 175, 185, 195, 207, 218, 229, 241,       // 48..63
};

constexpr std::array<uint8_t, 256> MakeSpeakerTable() {
  std::array<uint8_t, 256> table{};
  for (int s = 0; s < 256; ++s) {
    uint8_t count = 0;
    for (size_t v = 0; v < kCountStarts.size(); ++v)
      if (s >= kCountStarts[v]) count = static_cast<uint8_t>(v + 1);
    table[s] = count;
  }
  return table;
}

bool DspBusy(uint16_t port) { return (pc::ReadPort(port) & kDspBusyBit) != 0; }

// Up to 10 rounds of 255 reads of the write status; true once it is ready.
bool WaitReadyAfterReset(uint16_t writePort) {
  for (int round = 0; round < kReadyPollRounds; ++round)
    for (int i = 0; i < kReadyPollsPerRound; ++i)
      if (!DspBusy(writePort)) return true;
  return false;
}

bool ResetAnswers(uint16_t base) {
  pc::WritePort(base + kDspReset, 1);
  for (int i = 0; i < kResetDelayReads; ++i) pc::ReadPort(base + kDspReset);
  pc::WritePort(base + kDspReset, 0);
  for (int attempt = 0; attempt < kResetAttempts; ++attempt) {
    for (int poll = 0; poll < kResetAnswerPolls; ++poll) {
      if (pc::ReadPort(base + kDspReadStatus) & kDspBusyBit) {
        if (pc::ReadPort(base + kDspReadData) == kDspResetAnswer) return true;
        break;  // a byte other than AAh fails this attempt
      }
    }
  }
  return false;
}

}  // namespace

const std::array<uint8_t, 256> kSpeakerTable = MakeSpeakerTable();

DeviceCode DetectSoundBlaster() {
  for (uint16_t base : kDspBases) {
    if (!ResetAnswers(base)) continue;
    // A second reset leaves the card in a known state; its AAh is not read.
    // Its delay is a loop of kSecondResetDelayLoops counts with no port
    // access, which costs no time on this machine: nothing to run here.
    pc::WritePort(base + kDspReset, 1);
    pc::WritePort(base + kDspReset, 0);
    uint16_t writePort = static_cast<uint16_t>(base + kDspWrite);
    if (!WaitReadyAfterReset(writePort)) return kNoDevice;
    pc::WritePort(writePort, kDspSpeakerOn);
    if (!WaitReadyAfterReset(writePort)) return kNoDevice;
    return writePort;
  }
  return kNoDevice;
}

void DspWrite(uint8_t value) {
  uint16_t port = player.outputPort;
  for (uint16_t i = 0; i < kDspWritePolls; ++i) {
    if (!DspBusy(port)) {
      pc::WritePort(port, value);
      return;
    }
  }
}

void PrepareDsp() {
  DspWrite(kDspTimeConstant);
  DspWrite(kDspTimeConstant20kHz);
}

void EnableSpeaker() {
  pc::WritePort(kSpeakerGatePort, pc::ReadPort(kSpeakerGatePort) | kSpeakerGateBits);
  pc::WritePort(kTimerControlPort, kChannel2OneShotLowByte);
}

void DisableSpeaker() {
  pc::WritePort(kSpeakerGatePort, pc::ReadPort(kSpeakerGatePort) & static_cast<uint8_t>(~kSpeakerGateBits));
}

}  // namespace modplayer
