#include "modplayer/module_info.h"

#include <algorithm>
#include <cstdio>

#include "modplayer/module.h"

namespace modplayer {

namespace {

constexpr size_t kSampleLengthInRecord = 22;  // big-endian words

void Append(std::string& out, const char* format, auto... values) {
  char line[160];
  std::snprintf(line, sizeof line, format, values...);
  out += line;
}

constexpr size_t kTitleSize = 20;
constexpr size_t kInstrumentNameSize = 22;

// Bytes of the header in double quotes; trailing NULs dropped if asked.
std::string QuotedText(size_t at, size_t size, bool dropTrailingNuls) {
  while (dropTrailingNuls && size > 0 && song.moduleHeader[at + size - 1] == 0) --size;
  return "\"" + PrintableText(std::string_view(reinterpret_cast<const char*>(song.moduleHeader) + at, size)) + "\"";
}

// The four signature bytes.
std::string SignatureText() {
  if (song.instrumentCount != kInstrumentsSigned) return "none (15 instruments)";
  return QuotedText(kSignatureAt, 4, false);
}

}  // namespace

std::string PrintableText(std::string_view bytes) {
  std::string text;
  for (char ch : bytes) {
    auto c = static_cast<uint8_t>(ch);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      text += ch;
    } else {
      Append(text, "\\x%02X", c);
    }
  }
  return text;
}

uint64_t DescribedModuleSize(std::string_view file) {
  auto byteAt = [&](size_t at) { return at < file.size() ? static_cast<uint8_t>(file[at]) : uint8_t{0}; };
  bool has31 = (byteAt(kSignatureAt) == 'M' && byteAt(kSignatureAt + 1) == '.') ||
               (byteAt(kSignatureAt) == 'F' && byteAt(kSignatureAt + 1) == 'L');
  size_t orderTable = has31 ? kOrderTableAt31 : kOrderTableAt15;
  uint64_t patterns = 0;
  for (int i = 0; i < kOrderCount; ++i) {
    uint8_t number = byteAt(orderTable + i);
    if (number < kMaxPatterns) patterns = std::max<uint64_t>(patterns, number + 1u);
  }
  uint64_t size = (has31 ? kPatternsAt31 : kPatternsAt15) + kPatternSize * patterns;
  for (int k = 1; k <= (has31 ? kInstrumentsSigned : kInstrumentsUnsigned); ++k) {
    size_t lengthAt = kInstrumentRecordsAt + kInstrumentRecordSize * (k - 1) + kSampleLengthInRecord;
    unsigned words = (byteAt(lengthAt) << 8) | byteAt(lengthAt + 1);
    if (words > kMinSampleWords) size += 2u * words;
  }
  return size;
}

const char* LoadResultText(uint8_t result) {
  switch (result) {
    case kLoadOk: return "loaded";
    case kLoadCannotOpen: return "cannot open the file";
    case kLoadNoMemory: return "not enough memory";
    default: return "unknown";
  }
}

std::string DescribeModule(std::string_view displayName, uint8_t result) {
  std::string out;
  Append(out, "file: %.*s\n", static_cast<int>(displayName.size()), displayName.data());
  if (result == kLoadOk) {
    Append(out, "title: %s\n", QuotedText(0, kTitleSize, true).c_str());
    Append(out, "signature: %s\n", SignatureText().c_str());
    Append(out, "instruments: %u\n", song.instrumentCount);
    Append(out, "song length: %u\n", song.songLength);
    Append(out, "patterns: %u\n", song.patternCount);
    // The records as the file has them: the length in bytes before any
    // cut, and the name.
    out += "instruments (length in bytes, name):\n";
    for (int k = 1; k <= song.instrumentCount; ++k) {
      size_t record = kInstrumentRecordsAt + kInstrumentRecordSize * (k - 1);
      unsigned words = (song.moduleHeader[record + kSampleLengthInRecord] << 8) |
                       song.moduleHeader[record + kSampleLengthInRecord + 1];
      Append(out, "  %2d: %6u ", k, 2 * words);
      out += QuotedText(record, kInstrumentNameSize, true) + "\n";
    }
    // All 128 positions: the one behind the song's end plays too.
    out += "order list:";
    for (int pos = 1; pos <= kOrderCount; ++pos) {
      if ((pos - 1) % 16 == 0) Append(out, "\n  %3d:", pos);
      Append(out, " %3u", song.orderList[pos]);
    }
    out += "\n";
    // Positions relative to sampleStart, so they read as byte indices.
    out += "slots (sampleEnd volume loopStart loopEnd):\n";
    for (int k = 1; k <= kSlotCount; ++k) {
      const SampleSlot& slot = song.sampleTable[k];
      if (!slot.sampleData) {
        Append(out, "  %2d: empty volume %u\n", k, slot.volume);
        continue;
      }
      unsigned start = slot.sampleStart;
      Append(out, "  %2d: %5u %2u %5u %5u\n", k, slot.sampleEnd - start, slot.volume,
             slot.loopStart == 0 ? 0u : slot.loopStart - start, slot.loopEnd - start);
    }
  }
  Append(out, "load result: %u (%s)\n", result, LoadResultText(result));
  return out;
}

}  // namespace modplayer
