// The batched path for periodic timer interrupts and the inline port path
// of the hot devices against the plain event loop and the bus: a run must
// give the same port accesses at the same virtual times, the same sound and
// the same screens either way. The plain run turns the batch off and puts a
// forwarding device in front of each hot port, so that every access there
// takes the bus's indirect call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/hardware.h"
#include "platform/host/test_run.h"
#include "platform/machine.h"
#include "show/show.h"
#include "tests/unit/show_self.h"
#include "tests/unit/temp_directory.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kHotPorts[] = {0x20, 0x42, 0x61, 0x378};
constexpr uint16_t kTimerDivisor = 99;     // 12052 interrupts a second
constexpr uint16_t kSlowerDivisor = 150;   // written during the run, without a control word
constexpr pc::Ticks kLongHandlerTicks = 250;  // longer than a period: the next count comes inside
constexpr int kSecondLine = 3;

// Passes every access on to the device that owned the port before it.
class Forwarder : public pc::PortDevice {
 public:
  Forwarder(pc::Machine& m, uint16_t p) : inner(m.bus.OwnerOf(p)) { m.bus.Attach(p, p, this); }
  uint8_t ReadPort(uint16_t port) override { return inner ? inner->ReadPort(port) : 0xFF; }
  void WritePort(uint16_t port, uint8_t value) override {
    if (inner) inner->WritePort(port, value);
  }

 private:
  pc::PortDevice* inner;
};
std::vector<std::unique_ptr<Forwarder>> forwarders;

// What the test program saw, with its virtual times.
struct Observed {
  uint64_t interrupts = 0;
  pc::Ticks retraceAt = 0;
  pc::Ticks keyAt = 0;
  uint8_t key = 0;
  uint64_t batched = 0;
  uint64_t secondLine = 0;
};
Observed seen;

void TimerHandler() {
  uint64_t n = ++seen.interrupts;
  auto level = static_cast<uint8_t>(n * 37);
  pc::WritePort(0x42, static_cast<uint8_t>(1 + level % 60));  // the speaker's pulse
  pc::WritePort(0x378, level);                                 // a DAC's level
  if (n % 97 == 0) pc::WritePort(0x61, pc::ReadPort(0x61) ^ 0x02);
  if (n == 1500) {
    // A new count for channel 0 (low, high): it takes effect at the next
    // terminal count.
    pc::WritePort(0x40, kSlowerDivisor & 0xFF);
    pc::WritePort(0x40, kSlowerDivisor >> 8);
  }
  pc::Machine& m = pc::CurrentMachine();
  if (n == 1000) {
    // Another line asks while this handler runs: it is taken right after.
    m.ScheduleAt(m.now + kLongHandlerTicks / 2, [&m] { m.pic.RaiseLine(kSecondLine); });
  }
  if (n % 500 == 0) m.Advance(kLongHandlerTicks);
  if (n == 2000) {
    // No end of interrupt this time: the line stays in service, its
    // requests wait, and the one latched comes when an EOI from outside
    // any handler ends it.
    m.ScheduleAt(m.now + 3 * kLongHandlerTicks, [&m] { m.Out(0x20, 0x20); });
    return;
  }
  pc::WritePort(0x20, 0x20);
}

void SecondLineHandler() {
  ++seen.secondLine;
  pc::WritePort(0x20, 0x20);
}

// Long waits (each a run of timer interrupts), a retrace poll, a wait for
// a key that the script types, then more waits while events of the test
// reprogram channel 2 and mask the timer.
void BusyProgram() {
  pc::Machine& m = pc::CurrentMachine();
  pc::SetInterruptVector(8, TimerHandler);
  pc::SetInterruptVector(8 + kSecondLine, SecondLineHandler);
  pc::WritePort(0x21, pc::ReadPort(0x21) & ~(1u << kSecondLine));
  pc::WritePort(0x61, pc::ReadPort(0x61) | 0x03);
  pc::WritePort(0x43, 0x90);  // channel 2: mode 0, low byte only
  pc::WritePort(0x43, 0x36);  // channel 0: mode 3, low then high
  pc::WritePort(0x40, kTimerDivisor & 0xFF);
  pc::WritePort(0x40, kTimerDivisor >> 8);
  pc::DelayMilliseconds(120);
  while (pc::ReadPort(0x3DA) & 0x08) {
  }
  while (!(pc::ReadPort(0x3DA) & 0x08)) {
  }
  seen.retraceAt = m.now;
  while (!pc::KeyPressed()) pc::DelayMilliseconds(7);
  seen.keyAt = m.now;
  seen.key = pc::ReadKey();
  pc::DelayMilliseconds(300);
  pc::WritePort(0x43, 0x36);  // channel 0 back to the BIOS's 18.2 Hz
  pc::WritePort(0x40, 0);
  pc::WritePort(0x40, 0);
  seen.batched = m.batchedInterrupts;
}

// Events of the test's own in the middle of the waits, at times that fall
// between two timer ticks: channel 2 into mode 3 and back (its count
// writes then take the general path), and the timer masked for a while
// (its request waits, latched, and comes when it is unmasked).
void ScheduleInterference(pc::Machine& m) {
  m.ScheduleAt(pc::TicksFromMilliseconds(60) + 17, [&m] {
    m.Out(0x43, 0xB6);
    m.Out(0x42, 0x34);
    m.Out(0x42, 0x12);
  });
  m.ScheduleAt(pc::TicksFromMilliseconds(95) + 41, [&m] { m.Out(0x43, 0x90); });
  m.ScheduleAt(pc::TicksFromMilliseconds(300) + 5, [&m] { m.Out(0x21, m.pic.Mask() | 0x01); });
  m.ScheduleAt(pc::TicksFromMilliseconds(303) + 66, [&m] { m.Out(0x21, m.pic.Mask() & 0xFE); });
}

struct RunResult {
  pc::InProcessRun result;
  Observed seen;
};

RunResult RunBoth(void (*entry)(), pc::InProcessSetup setup, bool batched, void (*extra)(pc::Machine&) = nullptr) {
  seen = {};
  forwarders.clear();
  setup.logPorts = true;
  setup.keepAudio = true;
  setup.configure = [batched](pc::MachineConfig& c) { c.batchedTimer = batched; };
  setup.prepare = [batched, extra](pc::Machine& m) {
    if (!batched)
      for (uint16_t port : kHotPorts) forwarders.push_back(std::make_unique<Forwarder>(m, port));
    if (extra) extra(m);
  };
  RunResult run{pc::RunInProcess(entry, setup), seen};
  forwarders.clear();
  return run;
}

// The index of the first access that differs, or -1.
long FirstDifference(const std::vector<pc::PortAccess>& a, const std::vector<pc::PortAccess>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i].at != b[i].at || a[i].port != b[i].port || a[i].value != b[i].value || a[i].write != b[i].write)
      return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

void ExpectSameRun(const RunResult& plain, const RunResult& batched) {
  EXPECT_EQ(batched.result.exitCode, plain.result.exitCode) << batched.result.errors;
  EXPECT_EQ(batched.result.endedAt, plain.result.endedAt);
  EXPECT_EQ(batched.result.portLog.size(), plain.result.portLog.size());
  long at = FirstDifference(plain.result.portLog, batched.result.portLog);
  if (at >= 0 && static_cast<size_t>(at) < plain.result.portLog.size()) {
    const pc::PortAccess& p = plain.result.portLog[at];
    ADD_FAILURE() << "port access " << at << " differs; the plain path made port " << std::hex << p.port << " value "
                  << int(p.value) << (p.write ? " written" : " read") << std::dec << " at tick " << p.at;
  }
  EXPECT_TRUE(batched.result.audio == plain.result.audio) << "the sound differs";
  EXPECT_EQ(batched.result.ExitScreen(), plain.result.ExitScreen());
}

TEST(TimerBatch, SameAccessesTimesAndSoundAsThePlainPath) {
  pc::InProcessSetup setup;
  setup.arguments = {"--pc-keys=+200ms,a"};
  RunResult plain = RunBoth(BusyProgram, setup, false, ScheduleInterference);
  RunResult batched = RunBoth(BusyProgram, setup, true, ScheduleInterference);
  // The run did what it is meant to try: interrupts at both rates, the
  // retrace and the key seen, the batch taken in one run and not the other.
  EXPECT_GT(plain.seen.interrupts, 3000u);
  EXPECT_EQ(plain.seen.key, 'a');
  EXPECT_GT(plain.seen.retraceAt, pc::TicksFromMilliseconds(120));
  EXPECT_GT(plain.seen.keyAt, pc::TicksFromMilliseconds(200));
  EXPECT_EQ(plain.seen.batched, 0u);
  EXPECT_GT(batched.seen.batched, plain.seen.interrupts / 2);

  EXPECT_EQ(plain.seen.secondLine, 1u);

  EXPECT_EQ(batched.seen.interrupts, plain.seen.interrupts);
  EXPECT_EQ(batched.seen.secondLine, plain.seen.secondLine);
  EXPECT_EQ(batched.seen.retraceAt, plain.seen.retraceAt);
  EXPECT_EQ(batched.seen.keyAt, plain.seen.keyAt);
  EXPECT_EQ(batched.seen.key, plain.seen.key);
  ExpectSameRun(plain, batched);
  ASSERT_FALSE(plain.result.audio.empty());
}

// The show with its music, through the speaker and through the Sound
// Blaster (whose handler polls the DSP, past the timer's period at times):
// title, fades, palette work on the retrace, the player's interrupts and
// the key that ends it.
TEST(TimerBatch, TheShowIsTheSameEitherWay) {
  const fs::path dir = MakeTempDirectory("nerith-batch");
  fs::create_directories(dir / "drive");
  WriteShowSelf(dir / "NOCTIVAN.EXE");
  for (const char* card : {"--pc-sb=off", "--pc-sb=220"}) {
    SCOPED_TRACE(card);
    pc::InProcessSetup setup;
    setup.dosName = "NOCTIVAN.EXE";
    setup.selfPath = (dir / "NOCTIVAN.EXE").string();
    setup.arguments = {"--pc-drive=" + (dir / "drive").string(), card, "--pc-keys=+9s,Esc"};
    RunResult plain = RunBoth(show::ShowMain, setup, false);
    RunResult batched = RunBoth(show::ShowMain, setup, true);
    EXPECT_EQ(plain.result.exitCode, 0) << plain.result.errors;
    // Nine seconds of music: a sample written at every interrupt.
    EXPECT_GT(batched.result.portLog.size(), 50000u);
    ExpectSameRun(plain, batched);
  }
  fs::remove_all(dir);
}

}  // namespace
