/*
 * File services for a machine with no drive behind them: bytes written to standard output or
 * standard error go to the current machine's console device, and the other calls answer with a
 * fixed DOS error without looking at their arguments.
 */
#include "platform/dos.h"

#include "platform/console_device.h"

namespace pc {

Dos::Dos(Machine& m) : machine(m) {}
Dos::~Dos() = default;

uint16_t DosOpen(std::string_view, uint8_t, uint16_t&) { return kDosFileNotFound; }
uint16_t DosCreate(std::string_view, uint16_t&) { return kDosAccessDenied; }
uint16_t DosClose(uint16_t) { return kDosInvalidHandle; }
uint16_t DosRead(uint16_t, void*, uint32_t, uint32_t& done) {
  done = 0;
  return kDosInvalidHandle;
}
// The console takes the whole buffer, so done equals count.
uint16_t DosWrite(uint16_t handle, const void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  if (handle == kStandardOutput || handle == kStandardError) {
    CurrentMachine().consoleDevice->Write(static_cast<const uint8_t*>(buffer), count);
    done = count;
    return kDosOk;
  }
  return kDosInvalidHandle;
}
uint16_t DosSeek(uint16_t, uint32_t, SeekOrigin, uint32_t& position) {
  position = 0;
  return kDosInvalidHandle;
}
uint16_t DosErase(std::string_view) { return kDosFileNotFound; }

}  // namespace pc
