// A generated module with one looping sine-like sample, played at a known
// period through each output device and recorded to a WAV file: the
// recording has the pitch that the period gives (3579540 / period sample
// bytes a second over the loop's length) and the level that the device
// makes of the sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "modplayer/player.h"
#include "module_test_support.h"
#include "platform/devices/audio_sink.h"
#include "platform/console/console.h"
#include "platform/host/test_run.h"

namespace {

using namespace modplayer;

constexpr double kPi = 3.14159265358979323846;
constexpr uint16_t kPeriod = 254;
constexpr int kCycleBytes = 32;    // the loop: one cycle of the sine
constexpr int kLoopStartByte = 2;  // a loop from byte 0 would start at byte 1
constexpr double kAmplitude = 100;
constexpr uint16_t kRate = 12000;
constexpr uint32_t kPlayMs = 1500;

int8_t SineByte(int i) {
  return static_cast<int8_t>(std::lround(kAmplitude * std::sin(2 * kPi * (i - kLoopStartByte) / kCycleBytes)));
}

std::vector<uint8_t> SineModule() {
  modtest::ModuleBuilder b;
  constexpr uint16_t words = (kLoopStartByte + kCycleBytes) / 2;
  b.instruments = {modtest::Instrument{words, 64, kLoopStartByte / 2, kCycleBytes / 2}};
  modtest::PutCell(b.patterns[0].data(), 0, 1, modtest::Cell{kPeriod, 1, 0, 0});
  std::vector<uint8_t> bytes = b.Bytes();
  size_t dataAt = bytes.size() - 2 * words;
  for (int i = 0; i < 2 * words; ++i) bytes[dataAt + i] = static_cast<uint8_t>(SineByte(i));
  return bytes;
}

uint16_t devicePort = 0;

void PlayTone() {
  PlayerDefaults();
  uint16_t port = devicePort;
  if (port == 0) port = DetectSoundBlaster();
  if (StartPlayer("SINE.MOD", port, 0, kRate) != kStartPlaying) pc::EndProgram(1);
  pc::DelayMilliseconds(kPlayMs);
  StopPlayer();
}

std::vector<int16_t> ReadWav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples;
  if (bytes.size() < 44 || std::string(bytes.data(), 4) != "RIFF" || std::string(bytes.data() + 36, 4) != "data")
    return samples;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2)
    samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  return samples;
}

// The speaker's pulses come at the interrupt rate, about 12 kHz, and the
// recording keeps that carrier as the real speaker does; two passes of a
// moving average over four samples (one carrier period at 48 kHz) take it
// out before measuring, and leave a tone of 440 Hz as it was.
std::vector<int16_t> WithoutCarrier(std::vector<int16_t> pcm) {
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<int16_t> out(pcm.size(), 0);
    for (size_t i = 3; i < pcm.size(); ++i) out[i] = static_cast<int16_t>((pcm[i] + pcm[i - 1] + pcm[i - 2] + pcm[i - 3]) / 4);
    pcm = std::move(out);
  }
  return pcm;
}

struct Measured {
  double frequencyHz = 0;
  double rms = 0;
};

// Frequency from the first and last rising zero crossing in the window
// (interpolated between samples), RMS about the window's mean.
Measured Measure(const std::vector<int16_t>& pcm, size_t from, size_t to) {
  Measured m;
  double mean = 0;
  for (size_t i = from; i < to; ++i) mean += pcm[i];
  mean /= static_cast<double>(to - from);
  double first = -1, last = -1;
  int crossings = 0;
  double sumSquares = 0;
  for (size_t i = from; i < to; ++i) {
    double a = pcm[i - 1] - mean, b = pcm[i] - mean;
    sumSquares += b * b;
    if (a < 0 && b >= 0) {
      double at = static_cast<double>(i - 1) + a / (a - b);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings >= 2) m.frequencyHz = (crossings - 1) * pc::AudioSink::kSampleRateHz / (last - first);
  m.rms = std::sqrt(sumSquares / static_cast<double>(to - from));
  return m;
}

// RMS of the level that a device makes of one cycle of the sample, about
// its mean: per output sample 128 + the channel's contribution, then the
// DAC's steps or, on the speaker, the table's pulse length as a fraction
// of the sample period.
double ExpectedRms(bool speaker, uint16_t divisor) {
  std::vector<double> levels;
  for (int i = kLoopStartByte; i < kLoopStartByte + kCycleBytes; ++i) {
    int sample = 128 + static_cast<int>(std::floor(SineByte(i) * 64 / 256.0));
    levels.push_back(speaker ? static_cast<double>(pc::AudioSink::kSpeakerLevel) * kSpeakerTable[sample] / divisor
                             : static_cast<double>(pc::AudioSink::kDacStep) * (sample - 128));
  }
  double mean = 0;
  for (double l : levels) mean += l;
  mean /= static_cast<double>(levels.size());
  double sum = 0;
  for (double l : levels) sum += (l - mean) * (l - mean);
  return std::sqrt(sum / static_cast<double>(levels.size()));
}

class PlayerWavTest : public ::testing::TestWithParam<uint16_t> {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "playerwav-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    std::vector<uint8_t> module = SineModule();
    std::ofstream(dir / "SINE.MOD", std::ios::binary)
        .write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_P(PlayerWavTest, ToneHasThePeriodsPitchAndTheDevicesLevel) {
  devicePort = GetParam();
  pc::InProcessSetup setup;
  setup.arguments = {"--pc-drive=" + dir.string(), "--pc-record=" + (dir / "tone.wav").string(), "--pc-display=none"};
  pc::InProcessRun run = pc::RunInProcess(PlayTone, setup);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  std::vector<int16_t> pcm = WithoutCarrier(ReadWav(dir / "tone.wav"));
  const size_t rate = pc::AudioSink::kSampleRateHz;
  ASSERT_GE(pcm.size(), rate * kPlayMs / 1000);

  // From 0.4 s (the note starts at the sixth tick, the filters settle) to 1.4 s.
  Measured m = Measure(pcm, rate * 4 / 10, rate * 14 / 10);
  const double expectedHz = 3579540.0 / kPeriod / kCycleBytes;
  EXPECT_NEAR(m.frequencyHz, expectedHz, expectedHz * 0.01);
  double expectedRms = ExpectedRms(GetParam() == kSpeakerPort, 1193180 / kRate);
  EXPECT_NEAR(m.rms, expectedRms, expectedRms * 0.15);

  // Before the first row the level holds still. (Not on the speaker: there
  // the cone steps to the pulse level of silence at the start, a step that
  // the sink's DC filter takes away only slowly.)
  if (GetParam() != kSpeakerPort) {
    Measured before = Measure(pcm, rate / 100, rate / 10);
    EXPECT_LT(before.rms, expectedRms * 0.05);
  }
}

// 0: the Sound Blaster that detection finds.
INSTANTIATE_TEST_SUITE_P(Devices, PlayerWavTest, ::testing::Values(kSpeakerPort, 0x378, 0),
                         [](const ::testing::TestParamInfo<uint16_t>& info) {
                           return info.param == kSpeakerPort ? std::string("Speaker")
                                  : info.param == 0          ? std::string("SoundBlaster")
                                                             : std::string("Dac");
                         });

}  // namespace
