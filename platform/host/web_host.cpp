#include "platform/host/web_host.h"

#include <emscripten.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/host/live_clock.h"
#include "platform/host/png_snapshot.h"
#include "platform/host/terminal_render.h"
#include "platform/host/window_keys.h"
#include "platform/host/window_view.h"
#include "platform/devices/vga.h"

// The page's hooks (web_host.h); a hook the page has not set does nothing.
EM_JS(void, nerith_present, (const uint8_t* pixels, int width, int height, int firstRow, int endRow), {
  if (Module.nerithPresent) Module.nerithPresent(pixels, width, height, firstRow, endRow);
});
EM_JS(int, nerith_picture_wanted, (), {
  return Module.nerithPictureWanted ? Module.nerithPictureWanted() : 1;
});
EM_JS(void, nerith_snapshot, (const char* name), {
  if (Module.nerithSnapshot) Module.nerithSnapshot(UTF8ToString(name));
});
EM_JS(int, nerith_take_key, (), {
  return Module.nerithTakeKey ? Module.nerithTakeKey() : -1;
});
EM_JS(int, nerith_has_sound, (), {
  return Module.nerithSound ? 1 : 0;
});
EM_JS(void, nerith_sound, (const int16_t* samples, size_t count), {
  if (Module.nerithSound) Module.nerithSound(samples, count);
});
EM_JS(void, nerith_closing, (const char* text), {
  if (Module.nerithClosing) Module.nerithClosing(UTF8ToString(text));
});

// The program's main (C++ may not name it, its symbol can be).
extern "C" int ProgramMain(int argc, char** argv) __asm__("main");

// The module's file mask starts as 0777 (files made with no permissions at
// all, which the page then cannot read back); a program gets the usual one
// of a shell.
constexpr mode_t kUsualUmask = 022;

// The page starts a program here rather than at main: a main that has
// slept (Asyncify) returns to the page long before it ends, and its real
// result would be lost. This ends the module with it, so that the page's
// onExit gets the program's exit code.
extern "C" EMSCRIPTEN_KEEPALIVE void nerith_main(int argc, char** argv) {
  umask(kUsualUmask);
  std::exit(ProgramMain(argc, argv));
}

namespace pc {

namespace {

constexpr Ticks kFrameTicks = kPitInputHz / kRefreshHz;
constexpr int64_t kNsPerMs = 1000000;
// A key wait looks at the page's keys this often.
constexpr int64_t kKeyWaitSliceNs = 10 * kNsPerMs;
// Virtual time may run ahead of the page's clock by this much before the
// run sleeps the lead off: the run wakes about 30 times a second in place
// of at every frame (each wake-up unwinds and rewinds the program's stack
// and costs the browser a timer task). The sound is made that much earlier,
// well inside the sound queue's lead; a key waits at most this long.
constexpr int64_t kRunAheadNs = 30 * kNsPerMs;
// Pictures go to the canvas at most this often: the page repaints at its
// display's rate anyway.
constexpr int64_t kPresentIntervalNs = 12 * kNsPerMs;

void Present(const RgbImage& image, int firstRow, int endRow) {
  nerith_present(image.pixels.data(), image.width, image.height, firstRow, endRow);
}

class WebHost;
// The host of the run, for the snapshots that the run takes.
WebHost* activeHost = nullptr;

class WebHost : public Host {
 public:
  explicit WebHost(const WebOptions& o) : options(o) { activeHost = this; }
  ~WebHost() override {
    if (attachedTo) Detach(*attachedTo, 0);
    if (activeHost == this) activeHost = nullptr;
  }

  void Attach(Machine& machine) override {
    attachedTo = &machine;
    keys.Attach(&machine);
    pacer.Start(machine.now);
    lastYieldWall = WallNs();
    Draw(true);
    ScheduleNextFrame();
  }

  void Detach(Machine& machine, int /*exitCode*/) override {
    if (attachedTo != &machine) return;
    if (frameScheduled) machine.Cancel(frameEvent);
    frameScheduled = false;
    Draw(true);
    keys.Attach(nullptr);
    attachedTo = nullptr;
    // Blink phase on (time 0): blinking text is shown, not lost.
    nerith_closing(ScreenAsPlainText(CaptureScreen(machine, 0)).c_str());
  }

  void WaitForInput(Machine& machine) override {
    Ticks target = machine.NextEventTime();
    if (target == kNever) target = machine.now + kFrameTicks;
    if (!options.realtime) {
      YieldIfDue();
      TakeKeys();
      machine.AdvanceTo(target);
      return;
    }
    int64_t deadline = pacer.WallDeadlineOf(target);
    if (deadline - WallNs() < kRunAheadNs) {
      TakeKeys();
      machine.AdvanceTo(target);
      return;
    }
    uint64_t sentBefore = keys.CodesSent();
    for (;;) {
      int64_t wall = WallNs();
      if (wall >= deadline) break;
      SleepUntilWall(std::min(deadline, wall + kKeyWaitSliceNs));
      lastYieldWall = WallNs();
      // A key arrives at the virtual time of the moment it was taken.
      Ticks arrival = std::clamp(pacer.TicksOfWall(lastYieldWall), machine.now, target);
      machine.AdvanceTo(arrival);
      if (attachedTo != &machine) return;
      TakeKeys();
      if (keys.CodesSent() != sentBefore) return;
    }
    machine.AdvanceTo(target);
  }

 private:
  void ScheduleNextFrame() {
    frameEvent = attachedTo->ScheduleAt(pacer.NextFrame(attachedTo->now), [this] { OnFrame(); });
    frameScheduled = true;
  }

  void OnFrame() {
    frameScheduled = false;
    if (options.realtime) {
      // Ahead by less than the run-ahead: on without a sleep (a lag is still
      // handed to the pacer, which starts afresh after a long one).
      int64_t lead = pacer.WallDeadlineOf(attachedTo->now) - WallNs();
      if (lead >= kRunAheadNs || lead < 0 || attachedTo->unpacedStart) {
        pacer.Pace(attachedTo->now, attachedTo->unpacedStart);
        lastYieldWall = WallNs();
      }
    } else {
      YieldIfDue();
    }
    TakeKeys();
    Draw(false);
    ScheduleNextFrame();
  }

  // Free-running: the page still gets its turn now and then.
  void YieldIfDue() {
    int64_t wall = WallNs();
    if (wall - lastYieldWall < kYieldIntervalMs * kNsPerMs) return;
    emscripten_sleep(0);
    lastYieldWall = WallNs();
  }

  void TakeKeys() {
    for (int event = nerith_take_key(); event >= 0; event = nerith_take_key()) {
      auto bits = static_cast<uint32_t>(event);
      uint32_t usage = bits & kWebKeyUsageMask;
      if (bits & kWebKeyPressBit)
        keys.Down(usage, (bits & kWebKeyRepeatBit) != 0);
      else
        keys.Up(usage);
    }
  }

  void Draw(bool force) {
    // The page has not yet shown the last picture: a new one would not be
    // seen either (the page draws at its display's rate, and not at all in
    // a hidden tab).
    if (!force && shownValid && !nerith_picture_wanted()) return;
    Machine& m = *attachedTo;
    BlinkPhase phase = BlinkPhaseAt(m.now, m.vga->RefreshHz());
    PictureInputs(m, phase, inputs);
    if (!force && shownValid && inputs == shownInputs) return;
    int64_t wall = WallNs();
    if (!force && shownValid && wall - lastPresentWall < kPresentIntervalNs) return;
    RenderScreen(m, image, phase);
    // Only the rows that changed go to the page (the player's meters are a
    // few rows of the screen).
    bool whole = force || !shownValid || image.width != shown.width || image.height != shown.height;
    auto [firstRow, endRow] = whole ? std::pair{0, image.height} : ChangedRows(shown, image);
    if (firstRow < endRow) Present(image, firstRow, endRow);
    std::swap(shown, image);
    std::swap(shownInputs, inputs);
    shownValid = true;
    lastPresentWall = wall;
  }

  WebOptions options;
  Machine* attachedTo = nullptr;
  HeldKeys keys;
  LivePacer pacer;
  Machine::EventId frameEvent = 0;
  bool frameScheduled = false;
  int64_t lastYieldWall = 0;
  int64_t lastPresentWall = 0;
  RgbImage image;
  RgbImage shown;  // the picture the page has
  std::vector<uint8_t> inputs;
  std::vector<uint8_t> shownInputs;
  bool shownValid = false;


 public:
  // The live picture comes back at the next frame (after a snapshot).
  void ForgetShown() { shownValid = false; }
};

}  // namespace

std::unique_ptr<Host> MakeWebHost(const WebOptions& options) { return std::make_unique<WebHost>(options); }

void PresentWebSnapshot(const Machine& machine, const std::string& name) {
  RgbImage image;
  RenderScreen(machine, image);
  Present(image, 0, image.height);
  nerith_snapshot(name.c_str());
  if (activeHost) activeHost->ForgetShown();
}

bool WebSound::Open() { return nerith_has_sound() != 0; }

void WebSound::Queue(const int16_t* samples, size_t count) { nerith_sound(samples, count); }

}  // namespace pc
