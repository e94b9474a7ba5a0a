// The terminal back-end on a real pseudo-terminal: a forked child takes the
// terminal over and ends in each of the ways a run can end; afterwards the
// terminal's settings must be exactly those it had before.
#include "platform/host/terminal_host.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/bios/bios.h"
#include "platform/bios/bios_data.h"
#include "platform/machine.h"

namespace pc {
namespace {

constexpr char kEnterAlternate[] = "\x1b[?1049h";
constexpr char kLeaveAlternate[] = "\x1b[?1049l";
constexpr char kCursorOn[] = "\x1b[?25h";
constexpr char kHostMessage[] = "host message while attached\n";

enum class Ending { Detach, ExitWithoutDetach, SignalFromOutside, CrashSignal };

struct Pty {
  int master = -1;
  int slave = -1;
  termios original{};
  Pty() {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return;
    // A cooked terminal as a shell leaves it.
    termios t;
    tcgetattr(slave, &t);
    t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST | ONLCR;
    tcsetattr(slave, TCSANOW, &t);
    tcgetattr(slave, &original);
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  bool Ok() const { return master >= 0 && slave >= 0; }
};

[[noreturn]] void RunChild(int slave, Ending ending, int sig) {
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  // A group of its own whose parent is outside it: a stop signal stops it
  // (an orphaned group would have the stop discarded).
  setpgid(0, 0);
  Machine machine;
  const char* text = "Goodbye";
  for (int i = 0; text[i]; ++i) TextCell(machine, i, 0)[0] = static_cast<uint8_t>(text[i]);
  TextCell(machine, 0, 1)[0] = 0x1B;  // an ESC in a cell: drawn as its glyph
  TerminalOptions options;
  options.inputFd = slave;
  options.outputFd = slave;
  options.colourMode = ColourMode::Palette16;
  options.endGraceMs = 1000;  // this "program" never takes the Esc it is given
  dup2(slave, STDERR_FILENO);  // standard error on the terminal too, as in a shell
  std::unique_ptr<Host> host = MakeTerminalHost(options);
  if (!host) _exit(90);
  machine.host = host.get();
  host->Attach(machine);
  std::fputs(kHostMessage, stderr);
  // Shown only after the message is written: the parent's signal waits for it.
  const char* ready = "Ready";
  for (int i = 0; ready[i]; ++i) TextCell(machine, i, 2)[0] = static_cast<uint8_t>(ready[i]);
  machine.AdvanceTo(machine.now + kPitInputHz / 20);  // a few frames
  switch (ending) {
    case Ending::Detach:
      host->Detach(machine, 0);
      _exit(0);
    case Ending::ExitWithoutDetach:
      std::exit(1);
    case Ending::CrashSignal:
      raise(sig);
      _exit(91);
    case Ending::SignalFromOutside:
      for (;;) machine.AdvanceTo(machine.now + kPitInputHz / 10);
  }
  _exit(92);
}

struct ChildRun {
  int status = 0;
  bool ended = false;
  std::string output;  // all that the child wrote to the terminal
};

bool ReadSome(int fd, std::string& out, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return false;
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  out.append(buf, static_cast<size_t>(n));
  return true;
}

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

ChildRun RunAndEnd(Pty& pty, Ending ending, int sig) {
  ChildRun run;
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    close(pty.master);
    RunChild(pty.slave, ending, sig);
  }
  bool sent = false;
  for (int round = 0; round < 400 && !run.ended; ++round) {  // at most about 20 s
    ReadSome(pty.master, run.output, 50);
    // The signal comes once the child has drawn what follows its message.
    if (ending == Ending::SignalFromOutside && !sent && run.output.find("Ready") != std::string::npos) {
      kill(pid, sig);
      sent = true;
    }
    if (waitpid(pid, &run.status, WNOHANG) == pid) run.ended = true;
  }
  if (!run.ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &run.status, 0);
  }
  while (ReadSome(pty.master, run.output, 20)) {
  }
  return run;
}

void ExpectSameSettings(const termios& now, const termios& before) {
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_oflag, before.c_oflag);
  EXPECT_EQ(now.c_cflag, before.c_cflag);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(now.c_cc[VTIME], before.c_cc[VTIME]);
  EXPECT_EQ(now.c_cc[VINTR], before.c_cc[VINTR]);
}

TEST(TerminalHost, PutsTheTerminalBackOnEveryWayOut) {
  struct Case {
    const char* name;
    Ending ending;
    int signal;
  };
  const Case cases[] = {
      {"detach after the program ended", Ending::Detach, 0},
      {"exit without detach", Ending::ExitWithoutDetach, 0},
      {"SIGTERM", Ending::SignalFromOutside, SIGTERM},
      {"SIGINT", Ending::SignalFromOutside, SIGINT},
      {"SIGHUP", Ending::SignalFromOutside, SIGHUP},
      {"SIGSEGV", Ending::CrashSignal, SIGSEGV},
      {"SIGABRT", Ending::CrashSignal, SIGABRT},
      {"SIGBUS", Ending::CrashSignal, SIGBUS},
      {"SIGFPE", Ending::CrashSignal, SIGFPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    ASSERT_TRUE(pty.Ok());
    ChildRun run = RunAndEnd(pty, c.ending, c.signal);
    ASSERT_TRUE(run.ended);

    switch (c.ending) {
      case Ending::Detach:
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), 0);
        break;
      case Ending::ExitWithoutDetach:
        ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
        EXPECT_EQ(WEXITSTATUS(run.status), 1);
        break;
      default:
        // The signal takes its default course after the terminal is back
        // (a sanitizer's own handler may turn a crash into an exit code, or
        // into an abort with abort_on_error).
        if (WIFSIGNALED(run.status)) {
          bool sanitizerAbort = c.ending == Ending::CrashSignal && WTERMSIG(run.status) == SIGABRT;
          if (!sanitizerAbort) {
            EXPECT_EQ(WTERMSIG(run.status), c.signal);
          }
        } else {
          EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) != 0);
        }
    }

    termios now;
    ASSERT_EQ(tcgetattr(pty.slave, &now), 0);
    ExpectSameSettings(now, pty.original);

    size_t entered = run.output.find(kEnterAlternate);
    ASSERT_NE(entered, std::string::npos) << "the child took the terminal";
    size_t left = run.output.find(kLeaveAlternate, entered);
    ASSERT_NE(left, std::string::npos) << "normal screen back";
    EXPECT_NE(run.output.find(kCursorOn, entered), std::string::npos) << "cursor back";
    EXPECT_NE(run.output.find("Goodbye"), std::string::npos) << "the screen was drawn";
    EXPECT_NE(run.output.find("\u2190"), std::string::npos) << "ESC in a cell drawn as its glyph";
    size_t message = run.output.find("host message while attached\r\n");
    EXPECT_NE(message, std::string::npos) << "standard error kept";
    EXPECT_GT(message, left) << "and written once the terminal is back";
    if (c.ending == Ending::Detach) {
      size_t finalScreen = run.output.find("Goodbye\r\n", left);
      EXPECT_NE(finalScreen, std::string::npos) << "last screen printed afterwards";
      EXPECT_GT(message, finalScreen) << "the messages follow the screen";
    }
  }
}

// A child that runs until it is signalled, started once its first screen is out.
pid_t StartChildUntilDrawn(Pty& pty, std::string& output) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    close(pty.master);
    RunChild(pty.slave, Ending::SignalFromOutside, 0);
  }
  for (int i = 0; i < 200 && output.find("Goodbye") == std::string::npos; ++i) ReadSome(pty.master, output, 50);
  return pid;
}

TEST(TerminalHost, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  Pty pty;
  ASSERT_TRUE(pty.Ok());
  std::string output;
  pid_t pid = StartChildUntilDrawn(pty, output);
  ASSERT_NE(output.find("Goodbye"), std::string::npos);

  kill(pid, SIGTSTP);
  int status = 0;
  pid_t waited = 0;
  for (int i = 0; i < 200 && waited == 0; ++i) {
    waited = waitpid(pid, &status, WUNTRACED | WNOHANG);
    if (waited == 0) ReadSome(pty.master, output, 50);
  }
  if (waited != pid) kill(pid, SIGKILL);
  ASSERT_EQ(waited, pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  termios whileStopped;
  tcgetattr(pty.slave, &whileStopped);
  ExpectSameSettings(whileStopped, pty.original);

  kill(pid, SIGCONT);
  for (int i = 0; i < 200 && Count(output, kEnterAlternate) < 2; ++i) ReadSome(pty.master, output, 50);
  EXPECT_EQ(Count(output, kEnterAlternate), 2u) << "taken again after the stop";
  termios running;
  tcgetattr(pty.slave, &running);
  EXPECT_EQ(running.c_lflag & ICANON, 0u) << "raw again";

  kill(pid, SIGTERM);
  while (ReadSome(pty.master, output, 50)) {
  }
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  termios after;
  tcgetattr(pty.slave, &after);
  ExpectSameSettings(after, pty.original);
}

TEST(TerminalHost, ContinueWithoutAStopChangesNothing) {
  Pty pty;
  ASSERT_TRUE(pty.Ok());
  std::string output;
  pid_t pid = StartChildUntilDrawn(pty, output);
  kill(pid, SIGCONT);
  for (int i = 0; i < 4; ++i) ReadSome(pty.master, output, 50);  // a few frames to act on it
  kill(pid, SIGTERM);
  int status = 0;
  while (ReadSome(pty.master, output, 50)) {
  }
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(Count(output, kEnterAlternate), 1u);
  termios after;
  tcgetattr(pty.slave, &after);
  ExpectSameSettings(after, pty.original);
}

// Keys typed at the terminal reach the program through the BIOS, in order,
// while it waits for them: an escape sequence, two keys in one read, a lone
// Esc (taken after its timeout) and Ctrl-C as Ctrl-Break.
TEST(TerminalHost, TypedKeysReachTheBiosBuffer) {
  Pty pty;
  ASSERT_TRUE(pty.Ok());
  int results[2];
  ASSERT_EQ(pipe(results), 0);
  const std::vector<std::string> typed = {"\x1b[A", "qz", "\x1b", "\x03", "\r"};
  const std::vector<uint16_t> expected = {0x4800, 0x1071, 0x2C7A, 0x011B, 0x0000, 0x1C0D};
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    close(pty.master);
    close(results[0]);
    Machine machine;
    TerminalOptions options;
    options.inputFd = options.outputFd = pty.slave;
    options.keepFinalScreen = false;
    std::unique_ptr<Host> host = MakeTerminalHost(options);
    if (!host) _exit(90);
    machine.host = host.get();
    host->Attach(machine);
    for (size_t i = 0; i < expected.size(); ++i) {
      uint16_t key = machine.bios->WaitForKey();
      if (write(results[1], &key, sizeof key) != sizeof key) _exit(93);
    }
    host->Detach(machine, 0);
    _exit(0);
  }
  close(results[1]);
  std::string output;
  for (int i = 0; i < 200 && output.find(kEnterAlternate) == std::string::npos; ++i) ReadSome(pty.master, output, 50);
  for (const std::string& bytes : typed) {
    ASSERT_EQ(write(pty.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Longer than the Esc timeout and a key's hold, so each arrives alone.
    for (int i = 0; i < 4; ++i) ReadSome(pty.master, output, 50);
  }
  std::vector<uint16_t> got;
  for (int i = 0; i < 100 && got.size() < expected.size(); ++i) {
    pollfd p{results[0], POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      uint16_t key;
      if (read(results[0], &key, sizeof key) != sizeof key) break;
      got.push_back(key);
    }
    ReadSome(pty.master, output, 0);
  }
  close(results[0]);
  int status = 0;
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) ReadSome(pty.master, output, 50);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TerminalHost, NoHostWithoutATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  TerminalOptions options;
  options.inputFd = fds[0];
  options.outputFd = fds[1];
  EXPECT_EQ(MakeTerminalHost(options), nullptr);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace pc
