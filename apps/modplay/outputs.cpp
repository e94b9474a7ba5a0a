#include "apps/modplay/outputs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "apps/modplay/options.h"
#include "modplayer/output_devices.h"
#include "platform/devices/audio_sink.h"
#include "platform/devices/parallel_dac.h"
#include "platform/bus.h"
#include "platform/host/output_file.h"
#include "platform/host/wav_writer.h"

namespace modplay {

namespace {

// The raw bytes go out in blocks of this size.
constexpr size_t kRawBlockBytes = size_t{1} << 16;
constexpr size_t kPumpBlockSamples = 2048;

// Sits on an output port in front of its device and keeps each byte that
// reaches the device's data register, one per interrupt: every write for
// the speaker's count and a DAC, and for a DSP only the byte after a 10h.
class SampleTap : public pc::PortDevice {
 public:
  void Attach(pc::Machine& machine, uint16_t tapPort, bool isDsp);
  void Detach(pc::Machine& machine);
  uint8_t ReadPort(uint16_t p) override { return inner ? inner->ReadPort(p) : 0xFF; }
  void WritePort(uint16_t p, uint8_t value) override;
  // Its output is followed (PortDevice's own answer): the raw file keeps
  // two ports' bytes in the order of their interrupts.
  void WriteBlock(pc::Machine& machine, const pc::PortBlock& block) override;

 private:
  enum class Expect { Command, Data, Argument };
  pc::PortDevice* inner = nullptr;
  uint16_t port = 0;
  bool dsp = false;
  bool attached = false;
  Expect expect = Expect::Command;
};

struct Outputs {
  pc::OutputFile raw;
  bool rawToStdout = false;  // --raw=-: streamed to standard output as the bytes come
  bool stdoutFailed = false;
  std::vector<uint8_t> rawBlock;
  pc::WavWriter wav;
  bool stereo = false;
  // Per machine: the taps and the sinks of the file that plays.
  SampleTap firstTap, secondTap;
  std::unique_ptr<pc::AudioSink> left, right;
  std::vector<int16_t> leftBlock, rightBlock, frames;
};

Outputs outputs;

// A pipe takes what it can at a time; an error is kept for the end.
void WriteStandardOutput(const uint8_t* data, size_t size) {
  while (size > 0 && !outputs.stdoutFailed) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Complain("modplay: --raw=-: standard output: %s\n", std::strerror(n < 0 ? errno : EIO));
      outputs.stdoutFailed = true;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void FlushRawBlock() {
  if (outputs.rawToStdout)
    WriteStandardOutput(outputs.rawBlock.data(), outputs.rawBlock.size());
  else
    outputs.raw.Write(outputs.rawBlock.data(), outputs.rawBlock.size());
  outputs.rawBlock.clear();
}

// A block goes out at least twice a second of sound (a byte per interrupt
// and port), so that a run ended by a signal keeps all but the last half
// second.
size_t RawFlushBytes() { return std::min<size_t>(kRawBlockBytes, options.rate / 2); }

void KeepRawByte(uint8_t value) {
  outputs.rawBlock.push_back(value);
  if (outputs.rawBlock.size() >= RawFlushBytes()) FlushRawBlock();
}

void SampleTap::Attach(pc::Machine& machine, uint16_t tapPort, bool isDsp) {
  port = tapPort;
  dsp = isDsp;
  expect = Expect::Command;
  inner = machine.bus.OwnerOf(port);
  // The tap watches writes alone: reads go to the device behind it.
  readsGoTo = inner;
  machine.bus.Attach(port, port, this);
  attached = true;
}

void SampleTap::Detach(pc::Machine& machine) {
  if (attached && machine.bus.OwnerOf(port) == this) machine.bus.Attach(port, port, inner);
  attached = false;
}

void SampleTap::WritePort(uint16_t p, uint8_t value) {
  if (!dsp) {
    KeepRawByte(value);
  } else if (expect == Expect::Data) {
    KeepRawByte(value);
    expect = Expect::Command;
  } else if (expect == Expect::Argument) {
    expect = Expect::Command;
  } else if (value == modplayer::kDspDirectOutput) {
    expect = Expect::Data;
  } else if (value == modplayer::kDspTimeConstant) {
    expect = Expect::Argument;
  }
  if (inner) inner->WritePort(p, value);
}

void SampleTap::WriteBlock(pc::Machine& machine, const pc::PortBlock& block) {
  // On a plain port every write is a sample byte, and on a DSP every one
  // after a 10h that comes as a command.
  bool samples = dsp ? block.led && block.lead == modplayer::kDspDirectOutput && expect == Expect::Command : !block.led;
  if (!samples) {
    PortDevice::WriteBlock(machine, block);
    return;
  }
  const uint8_t* values = block.values;
  const size_t count = block.count;
  if (count == 1) {
    KeepRawByte(values[0]);  // two ports taking turns
  } else {
    // Kept in runs up to the flush.
    for (size_t done = 0; done < count;) {
      size_t room = RawFlushBytes() > outputs.rawBlock.size() ? RawFlushBytes() - outputs.rawBlock.size() : 1;
      size_t n = std::min(room, count - done);
      outputs.rawBlock.insert(outputs.rawBlock.end(), values + done, values + done + n);
      done += n;
      if (outputs.rawBlock.size() >= RawFlushBytes()) FlushRawBlock();
    }
  }
  if (inner) inner->WriteBlock(machine, block);
}

// What one port's side of a two-port recording hears.
pc::AudioSinkOptions SideOf(uint16_t port) {
  pc::AudioSinkOptions side;
  if (port == modplayer::kSpeakerPort) {
    side.source = pc::AudioSource::Speaker;
  } else if (modplayer::IsSoundBlasterPort(port)) {
    side.source = pc::AudioSource::SoundBlaster;
  } else {
    side.source = pc::AudioSource::Dac;
    side.dacPort = port;
  }
  return side;
}

// The player makes a lone second port its first.
void PlayerPorts(uint16_t& first, uint16_t& second) {
  if (first != modplayer::kNoDevice) return;
  first = second;
  second = modplayer::kNoDevice;
}

}  // namespace

std::array<uint16_t, 2> LiveStereoDacs() {
  auto isDac = [](uint16_t port) {
    return std::find(pc::ParallelDac::kDataPorts.begin(), pc::ParallelDac::kDataPorts.end(), port) !=
           pc::ParallelDac::kDataPorts.end();
  };
  if (options.device != Device::Ports || !isDac(options.firstPort) || !isDac(options.secondPort) ||
      options.firstPort == options.secondPort)
    return {};
  return {options.firstPort, options.secondPort};
}

bool WantsOutputs() { return !options.wavPath.empty() || !options.rawPath.empty(); }

bool OpenOutputs(uint16_t first, uint16_t second) {
  PlayerPorts(first, second);
  using Existing = pc::OutputFile::Existing;
  auto existing = options.force ? Existing::kReplace : Existing::kRefuse;
  auto existingWav = options.forceWav ? Existing::kReplace : Existing::kRefuse;
  if (options.rawPath == kStandardOutputName) {
    outputs.rawToStdout = true;
    outputs.rawBlock.reserve(kRawBlockBytes);
  } else if (!options.rawPath.empty() && !outputs.raw.IsOpen()) {
    if (!outputs.raw.Open(options.rawPath, existing)) {
      Complain("modplay: --raw: %s\n", outputs.raw.Error().c_str());
      return false;
    }
    // Raw bytes need no finishing: what reached the disk is kept as it is.
    outputs.raw.KeepOnSignal([](int, const void*) {}, nullptr);
    outputs.rawBlock.reserve(kRawBlockBytes);
  }
  if (!options.wavPath.empty() && !outputs.wav.IsOpen()) {
    outputs.stereo = second != modplayer::kNoDevice;
    if (!outputs.wav.Open(options.wavPath, pc::AudioSink::kSampleRateHz, outputs.stereo ? 2 : 1, existingWav)) {
      Complain("modplay: --wav: %s\n", outputs.wav.Error().c_str());
      return false;
    }
  }
  return true;
}

void AttachTaps(pc::Machine& machine, uint16_t first, uint16_t second) {
  if (options.rawPath.empty()) return;
  PlayerPorts(first, second);
  if (first != modplayer::kNoDevice) outputs.firstTap.Attach(machine, first, modplayer::IsSoundBlasterPort(first));
  if (second != modplayer::kNoDevice && second != first) outputs.secondTap.Attach(machine, second, false);
}

void AttachSinks(pc::Machine& machine, uint16_t first, uint16_t second) {
  PlayerPorts(first, second);
  if (outputs.wav.IsOpen()) {
    if (outputs.stereo) {
      outputs.left = std::make_unique<pc::AudioSink>(machine, SideOf(first));
      outputs.right = std::make_unique<pc::AudioSink>(machine, SideOf(second));
    } else {
      outputs.left = std::make_unique<pc::AudioSink>(machine);
    }
    outputs.leftBlock.resize(kPumpBlockSamples);
    outputs.rightBlock.resize(kPumpBlockSamples);
  }
}

void PumpOutputs(pc::Machine& machine, pc::Ticks until) {
  if (!outputs.left) return;
  pc::Ticks to = until < machine.now ? until : machine.now;
  for (;;) {
    size_t n = outputs.left->RenderUntil(to, outputs.leftBlock.data(), kPumpBlockSamples);
    if (!outputs.stereo) {
      if (n == 0) return;
      outputs.wav.Write(outputs.leftBlock.data(), n);
      continue;
    }
    // Both sides render the same span, so they give the same count.
    size_t m = outputs.right->RenderUntil(to, outputs.rightBlock.data(), n);
    if (m == 0) return;
    outputs.frames.resize(2 * m);
    for (size_t i = 0; i < m; ++i) {
      outputs.frames[2 * i] = outputs.leftBlock[i];
      outputs.frames[2 * i + 1] = outputs.rightBlock[i];
    }
    outputs.wav.Write(outputs.frames.data(), outputs.frames.size());
  }
}

void DetachOutputs(pc::Machine& machine) {
  // The sinks give the devices' callbacks back in the order they took them.
  outputs.right.reset();
  outputs.left.reset();
  outputs.secondTap.Detach(machine);
  outputs.firstTap.Detach(machine);
}

bool CloseOutputs(bool keep) {
  bool ok = true;
  if (!keep) outputs.rawBlock.clear();
  // Standard output has had its bytes as they came: the rest follow.
  if (outputs.rawToStdout) {
    if (!outputs.rawBlock.empty()) FlushRawBlock();
    ok = !outputs.stdoutFailed;
  }
  if (outputs.raw.IsOpen()) {
    if (keep) {
      if (!outputs.rawBlock.empty()) outputs.raw.Write(outputs.rawBlock.data(), outputs.rawBlock.size());
      if (!outputs.raw.Commit()) {
        Complain("modplay: --raw: %s\n", outputs.raw.Error().c_str());
        ok = false;
      }
    } else {
      outputs.raw.Discard();
    }
    outputs.rawBlock.clear();
  }
  if (outputs.wav.IsOpen()) {
    if (keep) {
      if (!outputs.wav.Close()) {
        Complain("modplay: --wav: %s\n", outputs.wav.Error().c_str());
        ok = false;
      }
    } else {
      outputs.wav.Discard();
    }
  }
  return ok;
}

}  // namespace modplay
