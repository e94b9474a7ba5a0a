// Room: the core of the virtual PC at the top of platform/: the machine,
// its clock, bus, memory and processor model, and the service headers the
// programs call. The chips are in devices/, the firmware in bios/, DOS and
// its drives in dos/, the console in console/; the host back-ends in host/.
//
// The virtual PC: one clock, one I/O bus, 1 MB of real-mode memory, the
// interrupt controller and timer, and the devices and services around them.
//
// The machine is single-threaded. Time moves only when the program does
// something that costs time (a port access, a wait, a BIOS or DOS call that
// waits); hardware interrupts are taken at those points, between two
// platform calls, the way a CPU takes them between instructions. A handler
// runs to completion with interrupts disabled.
//
// Programs reach the machine through the free functions of the service
// headers (hardware.h, runtime.h, console/console.h, dos/dos.h); those act on the one
// current machine, which every Machine makes itself on construction.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/dos/drive_overlay.h"
#include "platform/devices/parallel_dac.h"
#include "platform/devices/pic.h"
#include "platform/devices/pit.h"
#include "platform/devices/sound_blaster.h"
#include "platform/zeroed_bytes.h"
#include "platform/devices/system_control.h"

namespace pc {

enum class Adapter : uint8_t { Mda, Cga, Ega, Vga };

struct DosFaults;
struct VolumeNode;

// Settings of the virtual machine, not of the programs.
struct MachineConfig {
  Adapter adapter = Adapter::Vga;
  bool ansiDriver = true;
  int cpuClass = 4;                   // 1 = 8086, 2 = 286, 3 = 386, 4 = 486
  uint16_t soundBlasterBase = 0x220;  // 0: no card
  uint32_t freeMemory = 600000;       // bytes of conventional memory free for the program
  std::string drivePath = ".";        // host directory or ZIP archive mounted as the current drive
  std::shared_ptr<const VolumeNode> driveVolume;  // or, when set, this tree in memory (read-only)
  std::vector<DriveOverlay> overlays;  // files the host lays over the drive's root (drive_overlay.h)
  bool overlaysOn = true;             // --pc-catalogue=off: the drive shows only its own files
  std::string selfPath;               // host file that the program's own path maps to
  std::string programName = "PROGRAM.EXE";  // 8.3 name of the program in the drive's root
  std::vector<std::string> arguments; // DOS command line, without the program name
  bool iceColours = false;            // attribute bit 7 selects bright backgrounds
  // Bits a second at which a document comes in, as over a modem line
  // (--pc-baud); 0: at once.
  uint32_t lineBaud = 0;
  int textDots = 0;                   // dots a text cell is shown wide, 8 or 9; 0: the adapter's own
  std::vector<std::string> readOnlyFiles;  // DOS names that carry the read-only attribute
  std::string startupText;            // written through the BIOS teletype at power-on (the screen DOS leaves)
  DosFaults* dosFaults = nullptr;  // tests: faults injected into DOS (dos_faults.h); not owned
  // Periodic timer interrupts taken in one tight loop while nothing else is
  // due (see Machine::RunTimerBatch). Tests turn it off to compare the two.
  bool batchedTimer = true;
  // And in that loop, runs of them by the block form of their handler
  // (TimerBlock), where the program gives one. Tests turn it off.
  bool timerBlocks = true;
};

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  bool carry = false;
  bool zero = false;

  uint8_t Ah() const { return ax >> 8; }
  uint8_t Al() const { return ax & 0xFF; }
  uint8_t Bh() const { return bx >> 8; }
  uint8_t Bl() const { return bx & 0xFF; }
  uint8_t Ch() const { return cx >> 8; }
  uint8_t Cl() const { return cx & 0xFF; }
  uint8_t Dh() const { return dx >> 8; }
  uint8_t Dl() const { return dx & 0xFF; }
  void SetAh(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void SetAl(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void SetBh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
  void SetBl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
  void SetCh(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
  void SetCl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
  void SetDh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
  void SetDl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
};

// A hardware interrupt handler installed with DOS function 25h: a plain
// function that reaches its data through globals, as an ISR does.
using InterruptHandler = void (*)();

// The block form of a timer handler: the work of up to `most` interrupts
// in a row, each as the handler would do it, of one of two forms:
//   Write      one byte to `port`, then the end of interrupt (20h to 20h);
//   TwoWrites  one byte to `port`, one to `secondPort`, then the end of
//              interrupt;
//   DspDirect  the Sound Blaster's direct output at `port`, the machine's
//              DSP: the write status polled until ready, 10h, polled
//              again, the byte, then the end of interrupt.
// It stops before the first interrupt that would do anything else (that
// one is the handler's) and says how many it did; 0 when the next is
// already such an interrupt.
struct TimerBlock {
  static constexpr uint32_t kMostInterrupts = 1024;
  enum class Form : uint8_t { Write, TwoWrites, DspDirect };
  uint32_t most = 0;     // in: interrupts the machine can take as a block of writes now
  uint32_t mostTwo = 0;  // in: of two writes
  uint32_t mostDsp = 0;  // in: of the DSP's direct output (0: none now)
  uint16_t dspPort = 0;  // in: the DSP's write port, where there is one
  uint32_t count = 0;    // out: interrupts done
  Form form = Form::Write;  // out
  uint16_t port = 0;     // out: the port each of them wrote
  uint8_t values[kMostInterrupts];  // out: the byte each wrote, in order
  uint16_t secondPort = 0;           // out, TwoWrites: the second port
  uint8_t secondValues[kMostInterrupts];  // and the byte each wrote there
};
using TimerBlockHandler = void (*)(TimerBlock& block);

// Thrown by the platform when the program ends; caught by the host entry.
// The programs themselves never throw or catch anything.
struct ProgramExit {
  int code;
};

class Machine;

// The host side of a run: what happens when the program waits for input.
// Headless hosts jump to the next scripted event; live hosts sleep.
class Host {
 public:
  virtual ~Host() = default;
  // The program waits for a key and the BIOS buffer is empty. Return after
  // virtual time has moved on (or input arrived), or end the program.
  virtual void WaitForInput(Machine& machine) = 0;
  // Before the program's entry runs: live hosts start drawing, pacing and
  // polling here (with recurring events on the machine's timeline).
  virtual void Attach(Machine& /*machine*/) {}
  // After the program ended, whichever way: live hosts put the terminal or
  // window back as they found it.
  virtual void Detach(Machine& /*machine*/, int /*exitCode*/) {}
};

class Vga;
class Keyboard;
class Bios;
class Dos;
class ConsoleDevice;
struct ConsoleState;
struct RuntimeState;
class Heap;
class SoundBlaster;
class ParallelDac;
class AudioSink;

struct PortAccess {
  Ticks at;
  uint16_t port;
  uint8_t value;
  bool write;
};

class Machine {
 public:
  explicit Machine(const MachineConfig& config = MachineConfig{});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // --- time -------------------------------------------------------------
  // Busy time: moves the clock, running every event and interrupt that
  // falls due on the way, each at its own time.
  void AdvanceTo(Ticks target);
  void Advance(Ticks ticks) {
    Ticks target = now + ticks;
    if (target < nextEventAt) [[likely]] {
      now = target;
      return;
    }
    AdvanceTo(target);
  }
  Ticks NextEventTime() const { return nextEventAt; }

  // A one-off event at a virtual time (devices, scripts, snapshots). The
  // id cancels it. Events at the same time run in the order scheduled.
  using EventId = uint64_t;
  EventId ScheduleAt(Ticks at, std::function<void()> action);
  void Cancel(EventId id);

  // The timer's terminal count has a slot of its own: it comes thousands of
  // times a second and must cost next to nothing.
  void SetTimerEventAt(Ticks at) {
    timerEventAt = at;
    RecomputeNextEvent();
  }

  // --- ports ------------------------------------------------------------
  // Kept small enough to inline: the log and the events that fall due are
  // out of line, so a plain access is a count, a table look-up and a tick.
  [[gnu::always_inline]] uint8_t In(uint16_t port) {
    ++portAccessCount;
    uint8_t v = ReadDevice(port);
    if (portLog) [[unlikely]] LogPortAccess(port, v, false);
    Advance(kPortAccessTicks);
    return v;
  }
  [[gnu::always_inline]] void Out(uint16_t port, uint8_t value) {
    ++portAccessCount;
    if (portLog) [[unlikely]] LogPortAccess(port, value, true);
    WriteDevice(port, value);
    Advance(kPortAccessTicks);
  }

  // --- interrupts -------------------------------------------------------
  void DisableInterrupts() { interruptsEnabled = false; }
  void EnableInterrupts() {
    interruptsEnabled = true;
    DeliverPendingInterrupts();
  }
  void DeliverPendingInterrupts() {
    if (!interruptsEnabled) return;
    int line = pic.DeliverableLine();
    if (line >= 0) RunInterrupts(line);
  }
  InterruptHandler vectors[256] = {};
  // The block form of one timer handler, taken in its place while it is
  // INT 8's vector and nothing else could tell (RunTimerBlock).
  void SetTimerBlockForm(InterruptHandler handler, TimerBlockHandler block) {
    if (!config.timerBlocks) block = nullptr;
    timerBlockOf = block ? handler : nullptr;
    timerBlockForm = block;
  }
  TimerBlockHandler TimerBlockFormOf(InterruptHandler handler) const {
    return handler && handler == timerBlockOf ? timerBlockForm : nullptr;
  }

  // --- the program's view of memory --------------------------------------
  uint8_t* MemoryAt(uint16_t segment, uint16_t offset) {
    return memory.data() + ((static_cast<uint32_t>(segment) << 4) + offset) % kMemorySize;
  }
  uint8_t ReadByte(uint32_t address) const { return memory[address % kMemorySize]; }
  uint16_t ReadWord(uint32_t address) const {
    return static_cast<uint16_t>(ReadByte(address) | (ReadByte(address + 1) << 8));
  }
  void WriteByte(uint32_t address, uint8_t v) { memory[address % kMemorySize] = v; }
  void WriteWord(uint32_t address, uint16_t v) {
    WriteByte(address, v & 0xFF);
    WriteByte(address + 1, v >> 8);
  }

  static constexpr uint32_t kMemorySize = 0x100000;

  // The timeline comes before the devices: the timer schedules its first
  // terminal count while it is being built.
 private:
  Ticks timerEventAt = kNever;
  Ticks otherEventAt = kNever;  // time of the first entry of events, kept beside it
  Ticks nextEventAt = kNever;
  uint64_t nextEventSerial = 1;
  std::map<std::pair<Ticks, EventId>, std::function<void()>> events;
 public:
  // --- state ------------------------------------------------------------
  MachineConfig config;
  Ticks now = 0;
  bool interruptsEnabled = true;
  IoBus bus;
  ZeroedBytes memory;  // storage kept between machines (zeroed_bytes.h)
  Pic pic;
  Pit pit;
  SystemControl systemControl;
  std::unique_ptr<Vga> vga;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<Bios> bios;
  std::unique_ptr<Heap> heap;
  std::unique_ptr<Dos> dos;
  std::unique_ptr<ConsoleDevice> consoleDevice;  // DOS CON: ANSI driver or plain teletype
  std::unique_ptr<ConsoleState> console;
  std::unique_ptr<RuntimeState> runtime;
  Host* host = nullptr;
  // The host lets virtual time run unpaced until the program first waits
  // for a key that has not come: a document asked for by name is shown at
  // once, while the steps before it still run as the program runs them.
  bool unpacedStart = false;
  // Host side: called each time the program waits for a key that has not
  // come, before the host is asked for input (a headless export reads the
  // screen's source there and ends the run).
  std::function<void()> keyWaitObserver;
  CpuState cpu;                  // flags and stack pointer of the processor's own instructions
  uint64_t portAccessCount = 0;  // devices tell a tight polling loop from a single read
  uint64_t batchedInterrupts = 0;  // timer interrupts taken by RunTimerBatch (tests, benchmarks)
  std::vector<PortAccess>* portLog = nullptr;  // tests: every port access, in order
  // Sound: the DSP exists when config.soundBlasterBase is not 0; the DACs
  // sit on the three parallel data ports. The audio sink is made by whoever
  // wants PCM (a host's sound card or WAV file, a test); declared last so
  // it goes first and hands the devices' callbacks back.
  std::unique_ptr<SoundBlaster> soundBlaster;
  std::unique_ptr<ParallelDac> parallelDac;
  std::unique_ptr<AudioSink> audio;

 private:
  InterruptHandler timerBlockOf = nullptr;
  TimerBlockHandler timerBlockForm = nullptr;
  TimerBlock timerBlock;

  // The timer's slot and the first other event, without a look into the
  // map: the timer calls this at every terminal count.
  void RecomputeNextEvent() { nextEventAt = timerEventAt < otherEventAt ? timerEventAt : otherEventAt; }
  void NoteFirstEvent() { otherEventAt = events.empty() ? kNever : events.begin()->first.first; }
  void LogPortAccess(uint16_t port, uint8_t value, bool write);
  void RunDueEvents();
  void RunFirstEvent();
  void RunTimerBatch(Ticks target);
  uint32_t RunTimerBlock(Ticks at, Ticks target);
  bool DspTakesBlock(Ticks at, Ticks period) const;
  void LogTimerBlock(Ticks at, Ticks period);
  void RunInterrupts(int line, uint8_t taken = 0);

  // The writes that a timer interrupt makes at every sample (the end of
  // interrupt, the speaker's count, a DAC's level, the speaker gate) reach
  // their devices here without the bus's indirect call; when another
  // device sits in front of one of those ports (a tap, a test's probe) it
  // is called through the bus like any other. With the port a constant, as
  // in a handler, the tests of the other ports fold away.
  // Reads go to the device behind a watcher of writes (bus.h); the DSP's
  // write status, which a player polls about a dozen times a sample, is
  // answered inline.
  [[gnu::always_inline]] uint8_t ReadDevice(uint16_t port) {
    PortDevice* owner = bus.ReaderOf(port);
    if (!owner) return kUnownedPortValue;
    if (owner == soundBlaster.get() && port == soundBlaster->WriteStatusPort() && soundBlaster->WriteStatusIsPlain())
      return PollDspWriteStatus();
    return owner->ReadPort(port);
  }

  // A read of the DSP's write status right after another (no port access
  // between them: the program polls) goes on to the last busy tick at
  // once, as the busy reads in between would have; the read that finds the
  // DSP ready then comes at the same virtual time as it would have, after
  // fewer reads. Only when no event falls due on the way, so that nothing
  // else could tell.
  uint8_t PollDspWriteStatus() {
    SoundBlaster& dsp = *soundBlaster;
    bool polling = portAccessCount == dsp.lastWriteStatusRead + 1;
    dsp.lastWriteStatusRead = portAccessCount;
    Ticks busyUntil = dsp.BusyUntil();
    if (polling && now + kPortAccessTicks < busyUntil && busyUntil <= nextEventAt) now = busyUntil - kPortAccessTicks;
    return dsp.PlainWriteStatus(now);
  }

  [[gnu::always_inline]] void WriteDevice(uint16_t port, uint8_t value) {
    PortDevice* owner = bus.OwnerOf(port);
    if (!owner) return;
    if (port == kPicCommandPort && owner == &pic) {
      if (value != kNonSpecificEoi) return pic.WritePort(port, value);
      pic.EndHighestInService();
      DeliverPendingInterrupts();
    } else if (port == kPitChannel2Port && owner == &pit) {
      if (!pit.WriteChannel2OneShotCount(value, now)) pit.WritePort(port, value);
    } else if (port == kSystemControlPort && owner == &systemControl) {
      systemControl.WritePort(port, value);
    } else if (owner == parallelDac.get()) {
      parallelDac->WriteLevel(port, value, now);
    } else {
      owner->WritePort(port, value);
    }
  }

};

// The machine that the free service functions act on. Inline: every port
// access of a program goes through it, thousands of times per virtual
// millisecond.
namespace detail {
inline Machine* currentMachine = nullptr;
}
inline Machine& CurrentMachine() { return *detail::currentMachine; }
inline bool HasCurrentMachine() { return detail::currentMachine != nullptr; }

// Ends the program with an exit code: unwinds to the host entry.
[[noreturn]] void EndProgram(int code);

}  // namespace pc
