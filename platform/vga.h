// Video adapter ports (VGA, with the subsets that CGA and EGA answer).
//
//   3C0h      attribute controller: index/data flip-flop, reset by a read of
//             3DAh; index bit 5 (PAS) = 1 shows the picture, 0 blanks it;
//             register 10h bit 3 = blink enable (else bright backgrounds)
//   3C7h      DAC read index (w), DAC state (r)
//   3C8h      DAC write index
//   3C9h      DAC data: red, green, blue in turn (6 bits), index auto-increment
//   3D8h      CGA mode control: bit 3 video enable, bit 5 blink enable
//   3DAh      input status 1: bit 3 vertical retrace (70 Hz), bit 0 display
//             disabled; reading it resets the attribute flip-flop
//
// A program that polls 3DAh in a tight loop would spend thousands of reads
// on one frame; a read that repeats the previous read of this port with
// nothing else in between fast-forwards the clock to the next change of
// the retrace bit, which a spinning CPU would reach all the same.
#pragma once

#include <cstdint>

#include "platform/bus.h"
#include "platform/clock.h"

namespace pc {

class Machine;

constexpr uint32_t kRefreshHz = 70;

class Vga : public PortDevice {
 public:
  explicit Vga(Machine& machine);

  uint8_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint8_t value) override;

  bool DisplayEnabled() const;   // the picture is shown (not blanked)
  bool BlinkEnabled() const;     // attribute bit 7 blinks (else bright background)
  void SetBlinkEnabled(bool on);
  const uint8_t* Dac() const;    // 256 entries of red, green, blue, 0..63 each
  void LoadDefaultDac(uint8_t mode);  // the palette a BIOS mode set loads
  bool InRetrace(Ticks t) const;
  Ticks NextRetraceChange(Ticks t) const;

  // Called by the BIOS on a mode set: picture on, flip-flop reset.
  void ResetForModeSet();

 private:
  Machine& machine;
  uint8_t dac[768] = {};
  bool displayEnabled = true;
  bool blink = true;
};

}  // namespace pc
