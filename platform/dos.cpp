#include "platform/dos.h"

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
uint16_t DosWrite(uint16_t, const void*, uint32_t, uint32_t& done) {
  done = 0;
  return kDosInvalidHandle;
}
uint16_t DosSeek(uint16_t, uint32_t, SeekOrigin, uint32_t& position) {
  position = 0;
  return kDosInvalidHandle;
}
uint16_t DosErase(std::string_view) { return kDosFileNotFound; }

}  // namespace pc
