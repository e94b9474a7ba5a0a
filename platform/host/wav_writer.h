// A WAV file of 16-bit PCM, mono or stereo, written as the samples come: the RIFF
// header goes out first with sizes of 0 and is fixed up when the file is
// closed, so a recording of any length needs no buffer. The file appears
// under its name only when it is complete; a write that fails (a full
// disk) leaves no file and any old one as it was. A signal that ends the
// process keeps the recording, its header fixed to the samples on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/output_file.h"

namespace pc {

class WavWriter {
 public:
  static constexpr uint32_t kHeaderBytes = 44;
  // The RIFF sizes are 32-bit: a recording stops growing before it would
  // overflow them (about 12 hours at 48 kHz) and Close reports it.
  static constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);

  WavWriter() = default;
  ~WavWriter() { Close(); }
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  struct Format {
    uint32_t sampleRateHz = 0;
    uint16_t channels = 1;
  };

  // Starts the file and writes the header. False, with Error() saying
  // why, when it cannot (with kRefuse also when the file exists).
  bool Open(const std::string& path, uint32_t sampleRateHz, uint16_t channels = 1,
            OutputFile::Existing existing = OutputFile::Existing::kReplace);
  // `count` samples; with two channels they alternate, left first, in
  // whole pairs.
  void Write(const int16_t* samples, size_t count);
  // Fixes the header up and puts the file in place. False when any write
  // failed (no file is left then) or the recording was cut at the size
  // limit (the file is a valid WAV of what was kept).
  bool Close();
  // Gives the recording up: no file is left, and any old one stays.
  void Discard();

  bool IsOpen() const { return file.IsOpen(); }
  uint64_t SamplesWritten() const { return dataBytes / 2; }  // both sides counted
  const std::string& Error() const { return error; }

 private:
  bool Flush();
  void Fail(const char* what);

  OutputFile file;
  std::vector<uint8_t> buffer;
  Format format;
  uint64_t dataBytes = 0;
  bool failed = false;
  bool cut = false;
  std::string error;
};

}  // namespace pc
