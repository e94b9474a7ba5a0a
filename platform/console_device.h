// The DOS console device (CON) behind standard output: an ANSI console
// driver when the machine has one installed, else the BIOS teletype.
//
// Both draw into text page 0 at the BIOS cursor and leave the BIOS cursor
// where they stopped, so whatever else moves the cursor (the console
// layer's clears, INT 10h) moves theirs too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

class Machine;

class ConsoleDevice {
 public:
  explicit ConsoleDevice(Machine& machine);

  // One byte of DOS standard output.
  void Write(uint8_t byte);
  void Write(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) Write(bytes[i]);
  }
  // The BIOS teletype (INT 10h 0Eh): BEL, BS, LF, CR are controls, every
  // other byte is drawn; wraps at the last column and scrolls at the bottom.
  void Teletype(uint8_t byte);

  bool AnsiInstalled() const { return ansiInstalled; }
  uint8_t DriverAttribute() const { return attribute; }

 private:
  Machine& machine;
  bool ansiInstalled;
  uint8_t attribute = 0x07;
};

}  // namespace pc
