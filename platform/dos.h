// DOS: one host directory mounted as the current drive (C:), handles, and
// the standard output device.
//
// Names are 8.3, matched without regard to case, "\" or "/" separated, with
// an optional "C:". Nothing above the mount can be reached: ".." at the root
// stays at the root, links are not followed, and a name that is not a valid
// 8.3 name is an error code, never a host path. The program's own path
// (C:\ and the program's name) maps to its executable file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/machine.h"

namespace pc {

// DOS error numbers.
constexpr uint16_t kDosOk = 0;
constexpr uint16_t kDosFileNotFound = 2;
constexpr uint16_t kDosPathNotFound = 3;
constexpr uint16_t kDosTooManyOpenFiles = 4;
constexpr uint16_t kDosAccessDenied = 5;
constexpr uint16_t kDosInvalidHandle = 6;
constexpr uint16_t kDosInsufficientMemory = 8;
constexpr uint16_t kDosInvalidAccessCode = 12;
constexpr uint16_t kDosInvalidDrive = 15;
constexpr uint16_t kDosWriteProtected = 19;
constexpr uint16_t kDosReadFault = 30;
constexpr uint16_t kDosWriteFault = 29;

constexpr uint16_t kStandardInput = 0;
constexpr uint16_t kStandardOutput = 1;
constexpr uint16_t kStandardError = 2;

enum class SeekOrigin : uint8_t { Start = 0, Current = 1, End = 2 };

class Dos {
 public:
  explicit Dos(Machine& machine);
  ~Dos();

 private:
  Machine& machine;
};

// INT 21h file services, each giving 0 or a DOS error number.
uint16_t DosOpen(std::string_view path, uint8_t mode, uint16_t& handle);  // 3Dh: mode 0 read, 1 write, 2 both
uint16_t DosCreate(std::string_view path, uint16_t& handle);              // 3Ch: create or truncate
uint16_t DosClose(uint16_t handle);                                       // 3Eh
uint16_t DosRead(uint16_t handle, void* buffer, uint32_t count, uint32_t& done);         // 3Fh
uint16_t DosWrite(uint16_t handle, const void* buffer, uint32_t count, uint32_t& done);  // 40h
uint16_t DosSeek(uint16_t handle, uint32_t offset, SeekOrigin origin, uint32_t& position);  // 42h
uint16_t DosErase(std::string_view path);                                 // 41h

}  // namespace pc
