/*
 * Carries out file, text, heap, command-line and random-number calls on the current machine, so
 * one must exist before any of them runs. File calls check the file's state, call DOS and hand an
 * error code to Fail, which either ends the program or leaves the code for IoResult. A file has to
 * be assigned, then opened, before data moves. Text reading adds a buffer on top: PeekText fills
 * it and looks at the next character, and its callers step past that character.
 */
#include "platform/runtime.h"

#include "platform/dos/dos.h"
#include "platform/dos/heap.h"
#include "platform/machine.h"

namespace pc {

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kEndOfFileMark = 0x1A;

// The generator of the run time: seed := seed x 134775813 + 1, and a number
// below the bound is the bound scaled by the seed's high word.
constexpr uint32_t kRandomMultiplier = 134775813;

RuntimeState& State() { return *CurrentMachine().runtime; }

// A failing file operation: a run-time stop with checking on, else its
// number is left pending (replacing any earlier one).
void Fail(uint16_t code) {
  RuntimeState& rt = State();
  // RunError does not return, as EndProgram throws; the pending number is therefore set only with
  // checking off, and callers go on after Fail only in that case.
  if (rt.ioChecking) RunError(code);
  rt.pendingError = code;
}

bool CheckAssigned(const File& f) {
  if (f.assigned) return true;
  Fail(kFileNotAssigned);
  return false;
}

bool CheckOpen(const File& f) {
  // Testing the assignment first gives an unassigned file its own error instead of "not open".
  if (!CheckAssigned(f)) return false;
  if (f.state != FileState::Closed) return true;
  Fail(kFileNotOpen);
  return false;
}

// An open file is closed before it is opened again, as the language's
// Reset and Rewrite do.
void CloseIfOpen(File& f) {
  if (f.state == FileState::Closed) return;
  DosClose(f.handle);
  f.state = FileState::Closed;
}

enum class OpenKind { kExisting, kCreate, kCreateNew };

bool OpenRecords(File& f, uint16_t recordSize, OpenKind kind) {
  if (!CheckAssigned(f)) return false;
  CloseIfOpen(f);
  // Later calls divide by the record size, so no file may become open with a size of 0.
  if (recordSize == 0) {
    Fail(kDosInvalidFunction);
    return false;
  }
  // FileMode matters only for existing files; a created one is opened for both reading and
  // writing.
  uint8_t mode = kind != OpenKind::kExisting ? kOpenReadWrite : FileMode();
  uint16_t handle = 0;
  uint16_t err = kind == OpenKind::kCreate      ? DosCreate(f.name, handle)
                 : kind == OpenKind::kCreateNew ? DosCreateNew(f.name, handle)
                                                : DosOpen(f.name, mode, handle);
  if (err != kDosOk) {
    Fail(err);
    return false;
  }
  f.handle = handle;
  f.recordSize = recordSize;
  // The low three bits of a DOS open mode hold the access; the sharing bits above them must not
  // affect the state.
  uint8_t access = mode & 0x07;
  f.state = access == kOpenRead ? FileState::Input : access == kOpenWrite ? FileState::Output : FileState::InOut;
  return true;
}

// Moves whole records; `count` is the number of whole records moved.
bool TransferRecords(File& f, void* buffer, uint32_t records, bool write, uint32_t& count) {
  count = 0;
  if (!CheckOpen(f)) return false;
  // Computed in 64 bits because the product can pass 32: 70000 records of 65535 bytes make
  // 4,587,450,000, which would wrap to a small, plausible length.
  uint64_t bytes = static_cast<uint64_t>(records) * f.recordSize;
  if (bytes > UINT32_MAX) {
    Fail(write ? kDiskWriteError : kDiskReadError);
    return false;
  }
  if (bytes == 0) return true;  // nothing to move; a DOS write of 0 bytes would truncate the file
  uint32_t done = 0;
  uint16_t err = write ? DosWrite(f.handle, buffer, static_cast<uint32_t>(bytes), done)
                       : DosRead(f.handle, buffer, static_cast<uint32_t>(bytes), done);
  if (err != kDosOk) {
    Fail(err);
    return false;
  }
  // A partial record at the end is not counted: 300 bytes moved with records of 128 give 2.
  count = done / f.recordSize;
  return true;
}

void ResetTextBuffer(TextFile& t) {
  t.bufferPos = 0;
  t.bufferEnd = 0;
  t.atEnd = false;
}

bool CheckTextInput(TextFile& t) {
  if (!CheckAssigned(t.file)) return false;
  if (t.file.state == FileState::Input) return true;
  Fail(kFileNotOpenForInput);
  return false;
}

// Makes the next character of a text file available in `c`; false at the
// end (physical end or 1Ah). A read error counts as the end as well, so
// that a loop over a file whose errors are deferred still ends.
bool PeekText(TextFile& t, uint8_t& c) {
  if (t.atEnd) return false;
  // DOS is asked for more only when the buffer is used up. The position stays on the character
  // found, so repeated peeks return the same one.
  if (t.bufferPos == t.bufferEnd) {
    uint32_t done = 0;
    uint16_t err = DosRead(t.file.handle, t.buffer, sizeof t.buffer, done);
    t.bufferPos = 0;
    t.bufferEnd = static_cast<uint16_t>(done);
    if (err != kDosOk || done == 0) {
      // Set before Fail, which may throw; the end then holds until ResetTextBuffer clears it.
      t.atEnd = true;
      if (err != kDosOk) Fail(err);
      return false;
    }
  }
  c = t.buffer[t.bufferPos];
  // The mark is not stepped over, and whatever follows it in the buffer is never delivered.
  if (c == kEndOfFileMark) {
    t.atEnd = true;
    return false;
  }
  return true;
}

}  // namespace

void SetIoChecking(bool stopping) { State().ioChecking = stopping; }
bool IoChecking() { return State().ioChecking; }
// Reading the number clears it, so a second call in a row returns 0.
uint16_t IoResult() {
  RuntimeState& rt = State();
  uint16_t e = rt.pendingError;
  rt.pendingError = 0;
  return e;
}

std::string RunErrorLine(uint16_t code) { return "Runtime error " + std::to_string(code); }

void RunError(uint16_t code) {
  RuntimeState& rt = State();
  rt.stopLine = RunErrorLine(code);
  std::string text = rt.stopLine + "\r\n";
  uint32_t done = 0;
  // The result is ignored: a message that cannot be written must not keep the program from ending.
  DosWrite(kStandardOutput, text.data(), static_cast<uint32_t>(text.size()), done);
  EndProgram(code);
}

// --- files of fixed-size records -------------------------------------------

uint8_t& FileMode() { return State().fileMode; }

void AssignFile(File& f, std::string_view name) {
  // Binding an open file to another name closes it first, so that its DOS
  // handle is not lost.
  if (f.assigned) CloseIfOpen(f);
  // Starting from a fresh File drops the old handle, state and record size.
  f = File{};
  f.name = std::string(name);
  f.assigned = true;
}

void ResetFile(File& f, uint16_t recordSize) { OpenRecords(f, recordSize, OpenKind::kExisting); }
void RewriteFile(File& f, uint16_t recordSize) { OpenRecords(f, recordSize, OpenKind::kCreate); }
void RewriteNewFile(File& f, uint16_t recordSize) { OpenRecords(f, recordSize, OpenKind::kCreateNew); }

void BlockRead(File& f, void* buffer, uint32_t records) {
  uint32_t count = 0;
  // A short read is an error here, whereas BlockReadCount leaves it to the caller to compare the
  // count.
  if (TransferRecords(f, buffer, records, false, count) && count < records) Fail(kDiskReadError);
}

uint32_t BlockReadCount(File& f, void* buffer, uint32_t records) {
  uint32_t count = 0;
  TransferRecords(f, buffer, records, false, count);
  return count;
}

void BlockWrite(File& f, const void* buffer, uint32_t records) {
  uint32_t count = 0;
  // The cast only serves the pointer type shared by both directions; with `write` true the buffer
  // goes to DosWrite alone.
  if (TransferRecords(f, const_cast<void*>(buffer), records, true, count) && count < records) Fail(kDiskWriteError);
}

void SeekFile(File& f, uint32_t record) {
  if (!CheckOpen(f)) return;
  uint64_t offset = static_cast<uint64_t>(record) * f.recordSize;
  uint32_t position = 0;
  // An offset beyond 32 bits is refused without a DOS call, since the cast would seek to a wrong
  // place.
  uint16_t err = offset > UINT32_MAX ? kDosInvalidFunction
                                     : DosSeek(f.handle, static_cast<uint32_t>(offset), SeekOrigin::Start, position);
  if (err != kDosOk) Fail(err);
}

uint32_t FileSizeOf(File& f) {
  if (!CheckOpen(f)) return 0;
  uint32_t size = 0;
  uint16_t err = DosFileSize(f.handle, size);
  if (err != kDosOk) Fail(err);
  // Rounds down: 1000 bytes in records of 128 count as 7.
  return size / f.recordSize;
}

uint32_t FilePositionOf(File& f) {
  if (!CheckOpen(f)) return 0;
  uint32_t position = 0;
  // Moving by 0 from the current place reports the position without changing it.
  uint16_t err = DosSeek(f.handle, 0, SeekOrigin::Current, position);
  if (err != kDosOk) Fail(err);
  return position / f.recordSize;
}

void CloseFile(File& f) {
  if (!CheckOpen(f)) return;
  uint16_t err = DosClose(f.handle);
  // Marked closed even when DOS reports an error, and before Fail can throw, so the handle is not
  // used again.
  f.state = FileState::Closed;
  if (err != kDosOk) Fail(err);
}

void EraseFile(File& f) {
  if (!CheckAssigned(f)) return;
  uint16_t err = DosErase(f.name);
  if (err != kDosOk) Fail(err);
}

// --- text files -------------------------------------------------------------

void AssignText(TextFile& t, std::string_view name) {
  AssignFile(t.file, name);
  ResetTextBuffer(t);
}

void ResetText(TextFile& t) {
  if (!CheckAssigned(t.file)) return;
  CloseIfOpen(t.file);
  ResetTextBuffer(t);
  uint16_t handle = 0;
  // Text is opened for reading whatever FileMode says.
  uint16_t err = DosOpen(t.file.name, kOpenRead, handle);
  if (err != kDosOk) {
    Fail(err);
    return;
  }
  t.file.handle = handle;
  t.file.recordSize = 1;
  t.file.state = FileState::Input;
}

void CloseText(TextFile& t) {
  CloseFile(t.file);
  ResetTextBuffer(t);
}

bool EndOfTextRefill(TextFile& t) {
  // A file not open for input counts as ended, so a loop that waits for the end stops with errors
  // deferred too.
  if (!CheckTextInput(t)) return true;
  uint8_t c = 0;
  return !PeekText(t, c);
}

char ReadTextCharRefill(TextFile& t) {
  uint8_t c = kEndOfFileMark;
  // Both a failed check and the end of the text yield 1Ah, the character that marks the end in the
  // file itself.
  if (!CheckTextInput(t) || !PeekText(t, c)) return static_cast<char>(kEndOfFileMark);
  ++t.bufferPos;
  return static_cast<char>(c);
}

size_t ReadTextLine(TextFile& t, char* target, size_t capacity) {
  if (!CheckTextInput(t)) return 0;
  size_t kept = 0;
  uint8_t c = 0;
  while (PeekText(t, c)) {
    ++t.bufferPos;
    if (c == kCarriageReturn) {
      // The peek may refill the buffer, so a CR LF pair split between two reads is still taken as
      // one line end. After a lone CR the next character stays for the next line.
      if (PeekText(t, c) && c == kLineFeed) ++t.bufferPos;
      break;
    }
    // Characters beyond the capacity are read and dropped: with room for 3, "hello" gives "hel"
    // and the next call starts on the following line. No terminating zero is added, and a lone LF
    // is kept as text.
    if (kept < capacity) target[kept++] = static_cast<char>(c);
  }
  return kept;
}

// --- heap -------------------------------------------------------------------

void* GetMem(uint32_t size) {
  uint8_t* block = CurrentMachine().heap->Allocate(size);
  // Heap errors go straight to RunError, so they end the program even with I/O checking off.
  if (block == nullptr) RunError(kHeapOverflow);
  return block;
}

void FreeMem(void* block, uint32_t size) {
  if (!CurrentMachine().heap->Release(block, size)) RunError(kInvalidPointer);
}

uint32_t MaxAvail() { return CurrentMachine().heap->LargestFreeBlock(); }
uint32_t MemAvail() { return CurrentMachine().heap->TotalFree(); }

// --- the command line -------------------------------------------------------

int ParamCount() { return static_cast<int>(CurrentMachine().config.arguments.size()); }

std::string ParamStr(int index) {
  const MachineConfig& config = CurrentMachine().config;
  if (index == 0) {
    std::string name = CanonicalDosName(config.programName);
    // A name that has no canonical DOS form is used as configured.
    return "C:\\" + (name.empty() ? config.programName : name);
  }
  if (index < 0 || index > ParamCount()) return "";
  // Arguments count from 1 for the program but from 0 in the vector.
  return config.arguments[static_cast<size_t>(index - 1)];
}

// --- pseudo-random numbers --------------------------------------------------

uint16_t Random(uint16_t bound) {
  RuntimeState& rt = State();
  rt.randSeed = rt.randSeed * kRandomMultiplier + 1;
  // From seed 0 the first call makes the seed 1, whose high word 0 gives 0. The second makes it
  // 134775814, high word 2056; with a bound of 100 that is 205600 / 65536, so 3.
  return static_cast<uint16_t>(((rt.randSeed >> 16) * bound) >> 16);
}

}  // namespace pc
