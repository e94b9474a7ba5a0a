#include "platform/devices/keyboard.h"

#include <algorithm>

#include "platform/machine.h"

namespace pc {

namespace {
constexpr uint8_t kStatusOutputFull = 0x01;
constexpr uint8_t kStatusSystemFlag = 0x04;
constexpr uint8_t kStatusNotInhibited = 0x10;
constexpr int kKeyboardIrq = 1;
}  // namespace

Keyboard::Keyboard(Machine& m) : machine(m) {
  machine.bus.Attach(0x60, 0x60, this);
  machine.bus.Attach(0x64, 0x64, this);
}

uint8_t Keyboard::ReadPort(uint16_t port) {
  if (port == 0x64) return kStatusSystemFlag | kStatusNotInhibited | (outputFull ? kStatusOutputFull : 0);
  ++dataReads;
  outputFull = false;
  return latched;
}

void Keyboard::WritePort(uint16_t, uint8_t) {}

void Keyboard::SendScanCode(uint8_t code) {
  pending.push_back(code);
  if (deliveryScheduled) return;
  deliveryScheduled = true;
  // Through the timeline even when it is due now: the interrupt is then
  // taken at the next point where the machine delivers interrupts.
  machine.ScheduleAt(std::max(machine.now, nextDeliveryAt), [this] { DeliverNext(); });
}

void Keyboard::DeliverNext() {
  deliveryScheduled = false;
  if (pending.empty()) return;
  latched = pending.front();
  pending.pop_front();
  outputFull = true;
  machine.pic.RaiseLine(kKeyboardIrq);
  nextDeliveryAt = machine.now + kScanCodeSpacing;
  if (!pending.empty()) {
    deliveryScheduled = true;
    machine.ScheduleAt(nextDeliveryAt, [this] { DeliverNext(); });
  }
}

void Keyboard::ReleaseLater(std::vector<uint8_t> breakCodes, Ticks at) {
  ReleaseHeldKey();
  heldBreakCodes = std::move(breakCodes);
  releaseEvent = machine.ScheduleAt(at, [this] {
    releaseEvent = 0;
    ReleaseHeldKey();
  });
}

void Keyboard::ReleaseHeldKey() {
  if (releaseEvent) machine.Cancel(releaseEvent);
  releaseEvent = 0;
  std::vector<uint8_t> codes;
  codes.swap(heldBreakCodes);
  for (uint8_t c : codes) SendScanCode(c);
}

bool Keyboard::HasPendingCodes() const { return !pending.empty(); }
uint8_t Keyboard::LatchedCode() const { return latched; }

}  // namespace pc
