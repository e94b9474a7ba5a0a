#include "platform/machine.h"

#include <algorithm>

#include "platform/devices/audio_sink.h"
#include "platform/bios/bios.h"
#include "platform/console/console.h"
#include "platform/console/console_device.h"
#include "platform/dos/dos.h"
#include "platform/dos/heap.h"
#include "platform/devices/keyboard.h"
#include "platform/devices/parallel_dac.h"
#include "platform/runtime.h"
#include "platform/devices/sound_blaster.h"
#include "platform/devices/vga.h"

namespace pc {

Machine::Machine(const MachineConfig& cfg)
    : config(cfg), memory(kMemorySize), pic(*this), pit(*this), systemControl(*this) {
  detail::currentMachine = this;
  vga = std::make_unique<Vga>(*this);
  keyboard = std::make_unique<Keyboard>(*this);
  heap = std::make_unique<Heap>(config.freeMemory);
  dos = std::make_unique<Dos>(*this);
  consoleDevice = std::make_unique<ConsoleDevice>(*this);
  console = std::make_unique<ConsoleState>();
  runtime = std::make_unique<RuntimeState>();
  if (config.soundBlasterBase != 0) soundBlaster = std::make_unique<SoundBlaster>(*this, config.soundBlasterBase);
  parallelDac = std::make_unique<ParallelDac>(*this);
  // The BIOS comes last: its power-on setup programs the devices above and
  // sets text mode 3, as DOS leaves the screen for a program.
  bios = std::make_unique<Bios>(*this);
  // What an earlier program or the prompt left on the screen.
  for (char c : config.startupText) bios->Teletype(static_cast<uint8_t>(c));
}

Machine::~Machine() {
  if (detail::currentMachine == this) detail::currentMachine = nullptr;
}

Machine::EventId Machine::ScheduleAt(Ticks at, std::function<void()> action) {
  EventId id = nextEventSerial++;
  events.emplace(std::make_pair(at, id), std::move(action));
  NoteFirstEvent();
  RecomputeNextEvent();
  return id;
}

void Machine::Cancel(EventId id) {
  for (auto it = events.begin(); it != events.end(); ++it) {
    if (it->first.second == id) {
      events.erase(it);
      break;
    }
  }
  NoteFirstEvent();
  RecomputeNextEvent();
}

[[gnu::noinline]] void Machine::RunDueEvents() {
  while (nextEventAt <= now) {
    // Something is due, so the earlier of the two slots is: the timer goes
    // first on a tie.
    if (timerEventAt <= otherEventAt) {
      pit.OnChannel0TerminalCount(timerEventAt);
    } else {
      RunFirstEvent();
    }
  }
  DeliverPendingInterrupts();
}

// Out of line: the timer's terminal counts, far the most frequent events,
// then make a loop small enough to sit inside AdvanceTo.
void Machine::RunFirstEvent() {
  auto it = events.begin();
  std::function<void()> action = std::move(it->second);
  events.erase(it);
  NoteFirstEvent();
  RecomputeNextEvent();
  action();
}

// The timer's terminal counts up to `target` while no other event falls
// due: each pass does what RunDueEvents and RunInterrupts would do for a
// lone terminal count of a periodic channel 0 (the new period, IRQ 0
// raised, acknowledged and its handler run), without their general
// dispatch. Whatever the handler changes is looked at again before the next
// pass: an event it schedules, a vector, mask or mode it sets, a request of
// another line, interrupts left disabled. Any pass that is not the plain
// case goes to the general path, so the order of everything, the port
// accesses and their times are the same either way.
// Entered with the timer's slot the first event, due by `target`.
[[gnu::always_inline]] inline void Machine::RunTimerBatch(Ticks target) {
  do {
    InterruptHandler handler = vectors[8];
    if (!handler || !pit.Channel0Periodic()) return RunDueEvents();
    Ticks at = timerEventAt;
    bool onTime = now <= at;  // the last handler ended before this count
    if (now < at) now = at;
    timerEventAt = pit.BeginChannel0Period(at);
    RecomputeNextEvent();
    // More due at this time (a handler outlasted its periods): the plain
    // path runs it all before the delivery.
    if (nextEventAt <= now) {
      pic.RaiseLine(0);
      return RunDueEvents();
    }
    if (!interruptsEnabled || !pic.RaiseAndAcknowledgeLine0()) {
      pic.RaiseLine(0);
      DeliverPendingInterrupts();
      continue;
    }
    // A block only where the next count is due by the target too: a wait
    // that ends before it (a program's poll) gains nothing by one.
    if (onTime && handler == timerBlockOf && timerEventAt <= target && RunTimerBlock(at, target) != 0) continue;
    ++batchedInterrupts;
    interruptsEnabled = false;
    handler();
    interruptsEnabled = true;
    // A line that asked meanwhile is taken now, as RunInterrupts takes it.
    if (pic.UnmaskedRequest()) [[unlikely]] {
      int line = pic.DeliverableLine();
      if (line > 0) RunInterrupts(line, 1);
    }
  } while (timerEventAt <= target && timerEventAt < otherEventAt);
}

namespace {
constexpr Ticks kAccess = kPortAccessTicks;
constexpr Ticks kWriteInterruptTicks = 2 * kAccess;  // the byte, then the end of interrupt
constexpr Ticks kTwoWritesInterruptTicks = 3 * kAccess;  // two bytes, then the end of interrupt
// The DSP's direct output, as the machine's status polls time it: a read
// that finds it ready, the 10h, a read, a second that goes on to the
// busy end, the read there that finds it ready, the byte, the end of
// interrupt.
constexpr Ticks kBusy = SoundBlaster::kWriteBusyTicks;
static_assert(3 * kAccess < kAccess + kBusy, "the second poll goes on to the busy end");
constexpr Ticks kDspCommandAt = kAccess;
constexpr Ticks kDspLevelAt = 2 * kAccess + kBusy;
constexpr Ticks kDspInterruptTicks = 4 * kAccess + kBusy;
constexpr uint64_t kDspInterruptAccesses = 7;
// The last status read, counted back from the end of the interrupt.
constexpr uint64_t kDspLastReadFromEnd = 2;

// How many of the interrupts at at + k x period come by the wait's target
// (from k = 1 on; the first is due) with accesses that take `span` and
// end before the next one and before the first other event: one division
// for each bound, whatever the span.
struct BlockRoom {
  Ticks period = 0;
  Ticks byTarget = 0;               // (target - at) / period
  bool eventDue = false;            // another event at all
  Ticks beforeEvent = 0, rest = 0;  // (event - at - 1) / period and its remainder

  uint32_t Interrupts(Ticks span) const {
    if (span >= period) return 0;
    Ticks most = byTarget;
    if (eventDue) {
      if (rest < span && beforeEvent == 0) return 0;
      most = std::min(most, rest >= span ? beforeEvent : beforeEvent - 1);
    }
    return static_cast<uint32_t>(std::min<Ticks>(most + 1, TimerBlock::kMostInterrupts));
  }
};
}  // namespace

// The DSP's direct output as a block: only with the DSP as it stands
// between two interrupts (no reset under way, a command awaited, ready
// by the first read) and a period long enough that each interrupt finds
// it ready too.
bool Machine::DspTakesBlock(Ticks at, Ticks period) const {
  const SoundBlaster* dsp = soundBlaster.get();
  return dsp && bus.ReaderOf(dsp->WriteStatusPort()) == dsp && dsp->WriteStatusIsPlain() && dsp->AwaitsCommand() &&
         at >= dsp->BusyUntil() && period >= kDspLevelAt + kBusy;
}

// The interrupt of the terminal count at `at` (acknowledged, the clock at
// `at`, the next period begun) and those after it, by the handler's block
// form: as many as come by `target` and whose port accesses each end
// before anything else falls due, so that nothing could see them come in
// one go. Their writes then reach the port's device each with its own
// time, and what the interrupts would have left behind is set: the
// timer's period, the line out of service, the clock and the counts.
// Gives the interrupts taken; 0 when the handler is to run. Entered with
// the next count due by `target`.
uint32_t Machine::RunTimerBlock(Ticks at, Ticks target) {
  const Ticks period = timerEventAt - at;
  if (pic.UnmaskedRequest()) return 0;
  BlockRoom room;
  room.period = period;
  room.byTarget = (target - at) / period;
  room.eventDue = otherEventAt != kNever;
  if (room.eventDue) {
    if (otherEventAt <= at) return 0;
    room.beforeEvent = (otherEventAt - at - 1) / period;
    room.rest = (otherEventAt - at - 1) % period;
  }
  timerBlock.most = room.Interrupts(kWriteInterruptTicks);
  timerBlock.mostTwo = room.Interrupts(kTwoWritesInterruptTicks);
  timerBlock.mostDsp = DspTakesBlock(at, period) ? room.Interrupts(kDspInterruptTicks) : 0;
  timerBlock.dspPort = soundBlaster ? soundBlaster->WriteStatusPort() : 0;
  if (timerBlock.most == 0 && timerBlock.mostDsp == 0) return 0;
  timerBlock.count = 0;
  timerBlock.form = TimerBlock::Form::Write;
  interruptsEnabled = false;
  timerBlockForm(timerBlock);
  interruptsEnabled = true;
  const TimerBlock::Form form = timerBlock.form;
  const bool dsp = form == TimerBlock::Form::DspDirect;
  const bool two = form == TimerBlock::Form::TwoWrites;
  if (dsp && timerBlock.port != timerBlock.dspPort) timerBlock.count = 0;
  const uint32_t most = dsp ? timerBlock.mostDsp : two ? timerBlock.mostTwo : timerBlock.most;
  const uint32_t n = timerBlock.count = std::min(timerBlock.count, most);
  if (n == 0) return 0;
  const uint16_t port = timerBlock.port;
  if (portLog) [[unlikely]] LogTimerBlock(at, period);
  PortBlock writes{port, timerBlock.values, n, at, period};
  if (dsp) {
    writes.first = at + kDspLevelAt;
    writes.led = true;
    writes.lead = SoundBlaster::kDirectOutputCommand;
    writes.leadAhead = kDspLevelAt - kDspCommandAt;
  }
  PortDevice* owner = bus.OwnerOf(port);
  if (two) {
    PortBlock second{timerBlock.secondPort, timerBlock.secondValues, n, at + kAccess, period};
    PortDevice* secondOwner = bus.OwnerOf(second.port);
    if ((owner && owner->OutputFollowed()) || (secondOwner && secondOwner->OutputFollowed())) {
      // Followed in time: the two ports' writes interrupt by interrupt.
      writes.count = second.count = 1;
      for (uint32_t k = 0; k < n; ++k, ++writes.values, ++second.values) {
        writes.first = at + k * period;
        second.first = writes.first + kAccess;
        if (owner) owner->WriteBlock(*this, writes);
        if (secondOwner) secondOwner->WriteBlock(*this, second);
      }
    } else {
      if (owner) owner->WriteBlock(*this, writes);
      if (secondOwner) secondOwner->WriteBlock(*this, second);
    }
  } else if (owner) {
    owner->WriteBlock(*this, writes);
  }
  portAccessCount += (dsp ? kDspInterruptAccesses : two ? 3 : 2) * uint64_t{n};
  if (dsp) soundBlaster->lastWriteStatusRead = portAccessCount - kDspLastReadFromEnd;
  batchedInterrupts += n;
  pic.EndHighestInService();
  const Ticks last = at + (n - 1) * period;
  if (n > 1) timerEventAt = pit.BeginChannel0Period(last);
  RecomputeNextEvent();
  now = last + (dsp ? kDspInterruptTicks : two ? kTwoWritesInterruptTicks : kWriteInterruptTicks);
  return n;
}

// The accesses of a block as its interrupts would have logged them.
void Machine::LogTimerBlock(Ticks at, Ticks period) {
  const uint16_t port = timerBlock.port;
  for (uint32_t k = 0; k < timerBlock.count; ++k) {
    Ticks t = at + k * period;
    if (timerBlock.form == TimerBlock::Form::DspDirect) {
      portLog->push_back({t, port, SoundBlaster::kReadyStatus, false});
      portLog->push_back({t + kDspCommandAt, port, SoundBlaster::kDirectOutputCommand, true});
      portLog->push_back({t + 2 * kAccess, port, SoundBlaster::kBusyStatus, false});
      portLog->push_back({t + kBusy, port, SoundBlaster::kBusyStatus, false});
      portLog->push_back({t + kAccess + kBusy, port, SoundBlaster::kReadyStatus, false});
      portLog->push_back({t + kDspLevelAt, port, timerBlock.values[k], true});
      portLog->push_back({t + kDspLevelAt + kAccess, kPicCommandPort, kNonSpecificEoi, true});
    } else if (timerBlock.form == TimerBlock::Form::TwoWrites) {
      portLog->push_back({t, port, timerBlock.values[k], true});
      portLog->push_back({t + kAccess, timerBlock.secondPort, timerBlock.secondValues[k], true});
      portLog->push_back({t + 2 * kAccess, kPicCommandPort, kNonSpecificEoi, true});
    } else {
      portLog->push_back({t, port, timerBlock.values[k], true});
      portLog->push_back({t + kAccess, kPicCommandPort, kNonSpecificEoi, true});
    }
  }
}

void PortDevice::WriteBlock(Machine& machine, const PortBlock& block) {
  const Ticks after = machine.now;
  for (size_t k = 0; k < block.count; ++k) {
    Ticks at = block.first + k * block.stride;
    if (block.led) {
      machine.now = at - block.leadAhead;
      WritePort(block.port, block.lead);
    }
    machine.now = at;
    WritePort(block.port, block.values[k]);
  }
  machine.now = after;
}

void Machine::AdvanceTo(Ticks target) {
  while (nextEventAt <= target) {
    if (now < nextEventAt) now = nextEventAt;
    if (timerEventAt < otherEventAt && config.batchedTimer) {
      RunTimerBatch(target);
    } else {
      RunDueEvents();
    }
  }
  if (now < target) now = target;
}

void Machine::RunInterrupts(int line, uint8_t taken) {
  // Each line is taken at most once per call: a handler that outlasts its
  // line's period finds the next request latched, and the interrupted code
  // gets to run (one more platform call) before that request is taken.
  // The caller has found the first line deliverable; `taken` holds the
  // lines it has already run in this call.
  do {
    taken |= static_cast<uint8_t>(1u << line);
    pic.Acknowledge(line);
    InterruptHandler handler = vectors[8 + line];
    interruptsEnabled = false;
    if (handler) {
      handler();
    } else {
      pic.WritePort(0x20, 0x20);  // no handler at all: as if an IRET-and-EOI stub were there
    }
    interruptsEnabled = true;  // IRET restores the flags of the interrupted code
  } while ((line = pic.DeliverableLine()) >= 0 && !(taken & (1u << line)));
}


void Machine::LogPortAccess(uint16_t port, uint8_t value, bool write) {
  portLog->push_back({now, port, value, write});
}

void EndProgram(int code) { throw ProgramExit{code}; }

}  // namespace pc
