// Room bios/: the PC's firmware: its services, its data area and the
// keyboard layout its keyboard handler uses.
//
// The BIOS: power-on state of the data area and the devices, the default
// hardware interrupt handlers (INT 8 timer tick, INT 9 keyboard) and the
// software services INT 10h, 15h and 16h.
//
// INT 10h: 00h set mode (03h 80x25 text, 13h 320x200x256 on a VGA; AL bit 7
//          keeps memory), 01h cursor shape, 02h/03h set/get cursor, 05h page,
//          0Eh teletype, 0Fh get mode, 1003h blink/intensity, 11h with
//          AL 11h/12h/14h (8x14, 8x8, 8x16 font: 8x8 gives 50 rows on VGA,
//          43 on EGA), 12h with BL 10h (EGA/VGA information; MDA and CGA
//          leave BL unchanged) and BL 20h (alternate print screen). The
//          functions from 10h up exist only on EGA and VGA.
// INT 15h: 86h wait CX:DX microseconds.
// INT 16h: 00h/10h wait for a key (AH scan code, AL character), 01h/11h
//          peek (ZF set: none), 02h shift flags.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace pc {

class Bios {
 public:
  explicit Bios(Machine& machine);

  void VideoService(Registers& r);
  void SystemService(Registers& r);
  void KeyboardService(Registers& r);

  // The keyboard buffer in the data area.
  bool KeyAvailable() const;
  uint16_t WaitForKey();  // AH scan code, AL character; waits in virtual time
  bool PushKey(uint16_t key);  // false when the buffer is full
  void ClearKeyBuffer();

  // Sets a video mode as INT 10h function 00h does (AL bit 7 keeps memory).
  void SetVideoMode(uint8_t mode);
  // The teletype of INT 10h 0Eh on the active page: BEL (the console's
  // bell), BS, LF and CR are controls, every other byte is drawn with the
  // attribute already in the cell; wraps at the last column and scrolls at
  // the bottom row, as the DOS console's teletype does on page 0.
  void Teletype(uint8_t character);

 private:
  void LoadFont(uint8_t charHeight);
  void ScrollUpOneRow(uint32_t pageBase, int columns, int rows, uint8_t attribute);

  Machine& machine;
};

// Default handlers for IRQ 0 and IRQ 1.
void BiosTimerInterrupt();
void BiosKeyboardInterrupt();

}  // namespace pc
