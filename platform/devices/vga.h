// Video adapter ports (VGA, with the subsets that CGA and EGA answer).
//
//   3C0h      attribute controller: index/data flip-flop, reset by a read of
//             3DAh; index bit 5 (PAS) = 1 shows the picture, 0 blanks it;
//             register 10h bit 3 = blink enable (else bright backgrounds)
//   3C1h      attribute data read (VGA)
//   3C6h      DAC pixel mask (VGA; kept, not applied)
//   3C7h      DAC read index (w), DAC state (r): 00b after a write index, 11b
//             after a read index
//   3C8h      DAC write index
//   3C9h      DAC data: red, green, blue in turn (6 bits), index auto-increment
//   3D8h      CGA mode control: bit 3 video enable, bit 5 blink enable
//   3DAh      input status 1: bit 3 vertical retrace (70 Hz on the VGA, 60 Hz
//             on CGA and EGA), bit 0 display disabled; reading it resets the
//             attribute flip-flop
//
// Which adapter answers what (an unanswered port reads FFh, as on an empty
// bus):
//   VGA  attribute controller, DAC, 3DAh; 3D8h is not a VGA register
//   EGA  attribute controller (write-only: 3C0h/3C1h read FFh), 3DAh; no DAC
//   CGA  3D8h (write-only) and 3DAh; no attribute controller, no DAC
//   MDA  none of these (its registers sit at 3B0h-3BFh, which no program
//        here touches)
//
// The frame: the VGA scans 449 lines at 70 Hz, the CGA 262 and the EGA 366
// lines at 60 Hz. A frame is counted from the start of the vertical retrace
// (bit 3 set for a few lines); bit 0 is set during the vertical blanking
// around it. The horizontal blanking is not modelled: no program here
// times anything by it.
//
// A program that polls 3DAh in a tight loop would spend thousands of reads
// on one frame; a read that repeats the previous read of this port with
// nothing else in between fast-forwards the clock to the next change of
// the status (the retrace bit, or bit 0 at the edges of the blanking),
// which a spinning CPU would reach all the same. Stopping at either bit
// keeps a loop that waits for bit 0 from spinning forever.
#pragma once

#include <cstdint>

#include "platform/bus.h"
#include "platform/clock.h"

namespace pc {

class Machine;

constexpr uint32_t kRefreshHz = 70;         // VGA, every mode used here
constexpr uint32_t kCgaEgaRefreshHz = 60;   // CGA and EGA monitors

constexpr uint8_t kAttrPaletteAddressSource = 0x20;  // 3C0h index bit 5
constexpr uint8_t kAttrModeControl = 0x10;
constexpr uint8_t kAttrModeBlink = 0x08;
constexpr uint8_t kCgaModeVideoEnable = 0x08;
constexpr uint8_t kCgaModeBlink = 0x20;
constexpr uint8_t kCgaModeText80 = 0x29;     // 80x25 text, video on, blink on
constexpr uint8_t kStatusDisplayDisabled = 0x01;
constexpr uint8_t kStatusVerticalRetrace = 0x08;

class Vga : public PortDevice {
 public:
  explicit Vga(Machine& machine);

  uint8_t ReadPort(uint16_t port) override;
  void WritePort(uint16_t port, uint8_t value) override;

  bool DisplayEnabled() const;   // the picture is shown (not blanked)
  bool BlinkEnabled() const;     // attribute bit 7 blinks (else bright background)
  void SetBlinkEnabled(bool on);
  const uint8_t* Dac() const;    // 256 entries of red, green, blue, 0..63 each
  // Red, green, blue (0..63) of text colour 0..15, through the attribute
  // palette into the DAC on a VGA, the fixed 16 colours on the others.
  const uint8_t* TextColourRgb(uint8_t colour) const;
  void LoadDefaultDac(uint8_t mode);  // the palette a BIOS mode set loads
  bool InRetrace(Ticks t) const;
  bool InDisplayBlanking(Ticks t) const;  // status bit 0
  Ticks NextRetraceChange(Ticks t) const;
  Ticks NextStatusChange(Ticks t) const;  // bit 3 or bit 0
  uint32_t RefreshHz() const { return refreshHz; }

  // Called by the BIOS on a mode set: picture on, flip-flop reset, the
  // attribute registers and the CGA mode register as the mode wants them.
  void ResetForModeSet(uint8_t mode = 3);

 private:
  uint8_t ReadStatus();
  void WriteAttribute(uint8_t value);
  uint8_t StatusAt(Ticks t) const;
  uint64_t FrameAt(Ticks t) const;
  uint32_t LineAt(Ticks t) const;
  Ticks LineStart(uint64_t frame, uint32_t line) const;
  bool HasAttributeController() const;

  Machine& machine;
  uint8_t dac[768] = {};
  uint8_t dacWriteIndex = 0;
  uint8_t dacReadIndex = 0;
  uint8_t dacWriteComponent = 0;  // 0 red, 1 green, 2 blue
  uint8_t dacReadComponent = 0;
  bool dacReading = false;        // the last index written was 3C7h
  uint8_t pixelMask = 0xFF;
  uint8_t attrIndex = 0;          // last index written, PAS included
  bool attrDataNext = false;      // flip-flop: false = the next 3C0h write is an index
  uint8_t attr[0x15] = {};
  uint8_t cgaMode = kCgaModeText80;
  uint64_t lastStatusRead = ~uint64_t{0};  // machine.portAccessCount at the last 3DAh read
  // Frame geometry of the adapter.
  uint32_t refreshHz = kRefreshHz;
  uint32_t totalLines = 449;
  uint32_t retraceLines = 2;
  uint32_t displayStartLine = 37;  // after the retrace, back porch and top border
  uint32_t displayEndLine = 437;   // then the bottom border and front porch
};

}  // namespace pc
