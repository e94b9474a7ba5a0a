// Tells the processor generation from its stack and flag behaviour. The
// 32-bit instructions run only once the first two tests have ruled out
// the processors that lack them.
#include "platform/cpu.h"
#include "show/show.h"

namespace show {

namespace {
constexpr uint16_t kNestedTaskFlag = 1u << 14;
constexpr uint32_t kAlignmentCheckFlag = 1u << 18;
}  // namespace

uint8_t ProbeProcessorClass() {
  if (pc::PushStackPointerAndPop() != pc::StackPointer()) return 1;

  pc::WriteFlags16(pc::ReadFlags16() | kNestedTaskFlag);
  if (!(pc::ReadFlags16() & kNestedTaskFlag)) return 2;

  uint32_t savedStack = pc::ReadStackPointer32();
  pc::WriteStackPointer32(savedStack & ~3u);
  uint32_t original = pc::ReadFlags32();
  pc::WriteFlags32(original ^ kAlignmentCheckFlag);
  uint32_t readBack = pc::ReadFlags32();
  uint8_t result = ((readBack ^ original) & kAlignmentCheckFlag) ? 4 : 3;
  pc::WriteFlags32(original);
  pc::WriteStackPointer32(savedStack);
  return result;
}

}  // namespace show
