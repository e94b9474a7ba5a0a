#include "platform/host/wav_writer.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace pc {

namespace {
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint16_t kBytesPerSample = kBitsPerSample / 8;

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p + 2, static_cast<uint16_t>(v >> 16));
}
}  // namespace

WavWriter::~WavWriter() { Close(); }

void WavWriter::Fail(const std::string& what) {
  if (!failed) error = what + " " + path + ": " + std::strerror(errno);
  failed = true;
}

bool WavWriter::WriteHeader(uint32_t dataSize) {
  uint8_t h[kHeaderBytes];
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, dataSize + kHeaderBytes - 8);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);  // size of the format chunk
  Put16(h + 20, kFormatPcm);
  Put16(h + 22, channels);
  Put32(h + 24, sampleRateHz);
  Put32(h + 28, sampleRateHz * channels * kBytesPerSample);
  Put16(h + 32, static_cast<uint16_t>(channels * kBytesPerSample));
  Put16(h + 34, kBitsPerSample);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataSize);
  return std::fwrite(h, 1, sizeof h, file) == sizeof h;
}

bool WavWriter::Open(const std::string& p, uint32_t rate, uint16_t channelCount) {
  Close();
  path = p;
  sampleRateHz = rate;
  channels = channelCount;
  dataBytes = 0;
  failed = false;
  error.clear();
  file = std::fopen(path.c_str(), "wb");
  if (!file) {
    Fail("cannot create");
    return false;
  }
  // Large writes: a recording streams about 100 KB a second.
  std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
  if (!WriteHeader(0)) {
    Fail("cannot write");
    std::fclose(file);
    file = nullptr;
    return false;
  }
  return true;
}

void WavWriter::Write(const int16_t* samples, size_t count) {
  if (!file || failed) return;
  uint8_t bytes[4096];
  while (count > 0) {
    if (dataBytes + kBytesPerSample > kMaxDataBytes) {
      if (!failed) error = "recording cut at the WAV size limit: " + path;
      failed = true;
      return;
    }
    size_t room = static_cast<size_t>((kMaxDataBytes - dataBytes) / kBytesPerSample);
    size_t n = std::min({count, sizeof bytes / kBytesPerSample, room});
    // WAV data is little-endian: such hosts write the samples as they are.
    const void* data = samples;
    if constexpr (std::endian::native != std::endian::little) {
      for (size_t i = 0; i < n; ++i) Put16(bytes + 2 * i, static_cast<uint16_t>(samples[i]));
      data = bytes;
    }
    if (std::fwrite(data, kBytesPerSample, n, file) != n) {
      Fail("cannot write");
      return;
    }
    dataBytes += n * kBytesPerSample;
    samples += n;
    count -= n;
  }
}

bool WavWriter::Close() {
  if (!file) return !failed;
  bool ok = std::fseek(file, 0, SEEK_SET) == 0 && WriteHeader(static_cast<uint32_t>(dataBytes));
  if (!ok) Fail("cannot write");
  if (std::fclose(file) != 0) Fail("cannot close");
  file = nullptr;
  return !failed;
}

}  // namespace pc
