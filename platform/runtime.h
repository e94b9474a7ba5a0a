// The language run time that the programs are written against: files of
// fixed-size records, text files, I/O checking, the heap, the command line,
// the pseudo-random generator and the run-time stop.
//
// I/O checking on (the default) makes every failing file operation a
// run-time stop: one line "Runtime error N" on DOS standard output (the
// screen), the same text in RuntimeState::stopLine for the host to repeat
// on stderr, and exit code N. With checking off a failure only leaves its
// error number pending; later operations still run, a later failure
// replaces the number, and IoResult() reads and clears it. File errors are
// the DOS error numbers of dos.h, or the numbers below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/short_string.h"

namespace pc {

// Run-time error numbers besides the DOS ones.
constexpr uint16_t kDiskReadError = 100;
constexpr uint16_t kDiskWriteError = 101;
constexpr uint16_t kFileNotAssigned = 102;
constexpr uint16_t kFileNotOpen = 103;
constexpr uint16_t kFileNotOpenForInput = 104;
constexpr uint16_t kFileNotOpenForOutput = 105;
constexpr uint16_t kHeapOverflow = 203;
constexpr uint16_t kInvalidPointer = 204;  // FreeMem of a block that is not in use

// What the run time keeps for the whole run (one per machine).
struct RuntimeState {
  bool ioChecking = true;
  uint16_t pendingError = 0;
  uint8_t fileMode = 2;
  uint32_t randSeed = 0;
  std::string stopLine;  // the run-time stop's error line, for the host to repeat on stderr
};

void SetIoChecking(bool stopping);
bool IoChecking();
uint16_t IoResult();
// The run-time stop: the error line, then the end of the program.
[[noreturn]] void RunError(uint16_t code);
std::string RunErrorLine(uint16_t code);  // "Runtime error N"

// --- files of fixed-size records ("untyped files") -----------------------
enum class FileState : uint8_t { Closed, Input, Output, InOut };

struct File {
  std::string name;
  uint16_t handle = 0;
  uint16_t recordSize = 128;
  FileState state = FileState::Closed;
  bool assigned = false;
};

// The DOS open mode that ResetFile uses: 2 (read and write) unless changed.
uint8_t& FileMode();

// Every operation below on a file that was never assigned fails with 102,
// on a closed file with 103. A record size of 0 fails with 1 (invalid
// function): it would make every count a division by zero. Positions and
// sizes are in records; a last partial record is not counted.
void AssignFile(File& f, std::string_view name);
void ResetFile(File& f, uint16_t recordSize = 128);    // open an existing file
void RewriteFile(File& f, uint16_t recordSize = 128);  // create or truncate
// Creates the file only where none of that name exists; one that does
// fails with 80 (file exists) and is left as it was.
void RewriteNewFile(File& f, uint16_t recordSize = 128);
// Reads exactly `records` records; fewer is a failure (error 100).
void BlockRead(File& f, void* buffer, uint32_t records);
// Reads up to `records` records and gives the count read; fewer is no failure.
uint32_t BlockReadCount(File& f, void* buffer, uint32_t records);
void BlockWrite(File& f, const void* buffer, uint32_t records);  // fewer is error 101
void SeekFile(File& f, uint32_t record);
uint32_t FileSizeOf(File& f);      // in records
uint32_t FilePositionOf(File& f);  // in records
void CloseFile(File& f);
void EraseFile(File& f);

// --- text files (read only) ----------------------------------------------
// A line ends at CR; an LF right after it belongs to the line end, a lone
// LF is a character. The file ends at its physical end or its first 1Ah.
// ResetText opens for reading only, whatever FileMode says. Reading a text
// file that is not open for input fails with 104.
struct TextFile {
  File file;
  uint8_t buffer[128] = {};
  uint16_t bufferPos = 0;
  uint16_t bufferEnd = 0;
  bool atEnd = false;  // physical end or 1Ah reached
};

void AssignText(TextFile& t, std::string_view name);
void ResetText(TextFile& t);
void CloseText(TextFile& t);
bool EndOfTextRefill(TextFile& t);
char ReadTextCharRefill(TextFile& t);
constexpr uint8_t kTextFileEnd = 0x1A;  // a text file ends at its first 1Ah
// A character waiting in the buffer: the common case of a read loop, inline.
inline bool TextCharWaiting(const TextFile& t) {
  return t.file.state == FileState::Input && !t.atEnd && t.bufferPos < t.bufferEnd && t.buffer[t.bufferPos] != kTextFileEnd;
}
inline bool EndOfText(TextFile& t) { return TextCharWaiting(t) ? false : EndOfTextRefill(t); }
// Reads one character; at the end it gives 1Ah.
inline char ReadTextChar(TextFile& t) {
  return TextCharWaiting(t) ? static_cast<char>(t.buffer[t.bufferPos++]) : ReadTextCharRefill(t);
}
// Reads the next line: at most `capacity` characters are kept in `target`,
// the rest of the line is skipped. Gives the number of characters kept.
size_t ReadTextLine(TextFile& t, char* target, size_t capacity);
template <size_t N>
void ReadTextLine(TextFile& t, ShortString<N>& line) {
  line.length = static_cast<uint8_t>(ReadTextLine(t, line.chars, N));
}

// --- heap -----------------------------------------------------------------
// A block that cannot be had is a run-time stop (error 203).
void* GetMem(uint32_t size);
void FreeMem(void* block, uint32_t size);
uint32_t MaxAvail();  // the largest free block
uint32_t MemAvail();  // all free memory

// --- the command line -----------------------------------------------------
int ParamCount();
std::string ParamStr(int index);  // 0: the program's own path

// --- pseudo-random numbers ------------------------------------------------
// 0 .. bound-1 from a generator that starts from the same seed every run
// (0, as nothing seeds it); a bound of 0 gives 0.
uint16_t Random(uint16_t bound);

}  // namespace pc
