#include "platform/runtime.h"

#include "platform/machine.h"

namespace pc {

void SetIoChecking(bool stopping) { CurrentMachine().runtime->ioChecking = stopping; }
bool IoChecking() { return CurrentMachine().runtime->ioChecking; }
uint16_t IoResult() {
  RuntimeState& rt = *CurrentMachine().runtime;
  uint16_t e = rt.pendingError;
  rt.pendingError = 0;
  return e;
}
void RunError(uint16_t code) { EndProgram(code); }

}  // namespace pc
