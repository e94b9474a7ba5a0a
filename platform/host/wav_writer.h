// A WAV file of 16-bit PCM, mono or stereo, written as the samples come: the RIFF
// header goes out first with sizes of 0 and is fixed up when the file is
// closed, so a recording of any length needs no buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace pc {

class WavWriter {
 public:
  static constexpr uint32_t kHeaderBytes = 44;
  // The RIFF sizes are 32-bit: a recording stops growing before it would
  // overflow them (about 12 hours at 48 kHz) and Close reports it.
  static constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);

  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates (or truncates) the file and writes the header. False, with
  // Error() saying why, when it cannot.
  bool Open(const std::string& path, uint32_t sampleRateHz, uint16_t channels = 1);
  // `count` samples; with two channels they alternate, left first, and
  // come in whole pairs.
  void Write(const int16_t* samples, size_t count);
  // Fixes the header up and closes the file. False when any write failed
  // or the recording was cut at the size limit; the file stays a valid
  // WAV of what was written in either case.
  bool Close();

  bool IsOpen() const { return file != nullptr; }
  uint64_t SamplesWritten() const { return dataBytes / 2; }
  const std::string& Error() const { return error; }

 private:
  bool WriteHeader(uint32_t dataSize);
  void Fail(const std::string& what);

  std::FILE* file = nullptr;
  std::string path;
  uint32_t sampleRateHz = 0;
  uint16_t channels = 1;
  uint64_t dataBytes = 0;
  bool failed = false;
  std::string error;
};

}  // namespace pc
