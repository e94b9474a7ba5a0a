// The BIOS: power-on state of the data area and the devices, the default
// hardware interrupt handlers (INT 8 timer tick, INT 9 keyboard) and the
// software services INT 10h, 15h and 16h.
//
// INT 10h: 00h set mode (03h 80x25 text, 13h 320x200x256; AL bit 7 keeps
//          memory), 01h cursor shape, 02h/03h set/get cursor, 05h page,
//          0Eh teletype, 0Fh get mode, 1003h blink/intensity, 11h with
//          AL 12h (8x8 font: 50 rows on VGA, 43 on EGA), 12h with BL 10h
//          (EGA/VGA information; MDA and CGA leave BL unchanged) and BL 20h
//          (alternate print screen).
// INT 15h: 86h wait CX:DX microseconds.
// INT 16h: 00h wait for a key (AH scan code, AL character), 01h peek.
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

  // Sets a video mode as INT 10h function 00h does.
  void SetVideoMode(uint8_t mode);

 private:
  Machine& machine;
};

// Default handlers for IRQ 0 and IRQ 1.
void BiosTimerInterrupt();
void BiosKeyboardInterrupt();

}  // namespace pc
