// pty_probe: runs a program on a pseudo-terminal of a given size, types
// keys into it at given times, and reports what a user's terminal would
// have had to do: the bytes it received after each key, the rhythm of the
// screen updates, and the processor share the program took.
//
//   pty_probe [--size=80x25] [--key=SECONDS:NAME ...] [--cpu=FROM,TO]
//             [--end=SECONDS] -- PROGRAM ARGS...
//
//   --key=3.5:Down    types the key at 3.5 s after the start (names: Esc
//                     Enter Up Down PgUp PgDn Home End Space, or one
//                     character)
//   --cpu=7,37        measures the program's processor time (user and
//                     system, from /proc/PID/stat) between 7 s and 37 s
//   --end=40          after this the program is sent SIGTERM (it should
//                     have ended by itself through a key before)
//
// Output, one "name value" line each: the bytes after each key (until the
// next key or the end), the update bursts inside the --cpu window (writes
// less than 4 ms apart count as one), their mean and largest spacing, and
// the processor share. A bench tool only: run by bench/compare.sh.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kBurstGapSeconds = 0.004;
constexpr double kKillGraceSeconds = 5.0;

struct KeyPress {
  double at = 0;
  std::string name;
  std::string bytes;
  size_t bytesAfter = 0;
};

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

bool KeyBytes(const std::string& name, std::string& bytes) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"Esc", "\x1b"},        {"Enter", "\r"},      {"Up", "\x1b[A"},    {"Down", "\x1b[B"},
      {"Right", "\x1b[C"},    {"Left", "\x1b[D"},   {"PgUp", "\x1b[5~"}, {"PgDn", "\x1b[6~"},
      {"Home", "\x1b[H"},     {"End", "\x1b[F"},    {"Space", " "},
  };
  for (const auto& [n, b] : kNames) {
    if (name == n) {
      bytes = b;
      return true;
    }
  }
  if (name.size() == 1) {
    bytes = name;
    return true;
  }
  return false;
}

// User plus system time of a process in seconds, or -1 when it is gone.
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void Usage() {
  std::fprintf(stderr,
               "usage: pty_probe [--size=COLSxROWS] [--key=SECONDS:NAME ...] [--cpu=FROM,TO] [--end=SECONDS] -- "
               "PROGRAM ARGS...\n");
}

}  // namespace

int main(int argc, char** argv) {
  int columns = 80, rows = 25;
  double cpuFrom = -1, cpuTo = -1, endAt = 60;
  std::vector<KeyPress> keys;
  int first = 1;
  for (; first < argc; ++first) {
    std::string arg = argv[first];
    if (arg == "--") {
      ++first;
      break;
    }
    if (arg.rfind("--size=", 0) == 0) {
      if (std::sscanf(arg.c_str() + 7, "%dx%d", &columns, &rows) != 2 || columns < 1 || rows < 1) return Usage(), 2;
    } else if (arg.rfind("--key=", 0) == 0) {
      KeyPress k;
      std::string keyText = arg.substr(6);
      size_t colon = keyText.find(':');
      if (colon == std::string::npos) return Usage(), 2;
      k.at = std::atof(keyText.substr(0, colon).c_str());
      k.name = keyText.substr(colon + 1);
      if (!KeyBytes(k.name, k.bytes)) {
        std::fprintf(stderr, "pty_probe: unknown key %s\n", k.name.c_str());
        return 2;
      }
      keys.push_back(k);
    } else if (arg.rfind("--cpu=", 0) == 0) {
      if (std::sscanf(arg.c_str() + 6, "%lf,%lf", &cpuFrom, &cpuTo) != 2 || cpuTo <= cpuFrom) return Usage(), 2;
    } else if (arg.rfind("--end=", 0) == 0) {
      endAt = std::atof(arg.c_str() + 6);
    } else {
      return Usage(), 2;
    }
  }
  if (first >= argc) return Usage(), 2;
  std::sort(keys.begin(), keys.end(), [](const KeyPress& a, const KeyPress& b) { return a.at < b.at; });

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("pty_probe: pseudo-terminal");
    return 1;
  }
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = static_cast<unsigned short>(rows);
  std::string slaveName = ptsname(master);
  pid_t child = fork();
  if (child < 0) {
    std::perror("pty_probe: fork");
    return 1;
  }
  if (child == 0) {
    setsid();
    int slave = open(slaveName.c_str(), O_RDWR);
    if (slave < 0) _exit(127);
    ioctl(slave, TIOCSCTTY, 0);
    ioctl(slave, TIOCSWINSZ, &ws);
    dup2(slave, 0);
    dup2(slave, 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null >= 0 ? null : slave, 2);
    if (slave > 2) close(slave);
    close(master);
    execvp(argv[first], argv + first);
    _exit(127);
  }

  const double start = Now();
  std::vector<std::pair<double, size_t>> writes;  // time since start, bytes
  size_t total = 0;
  size_t nextKey = 0;
  double cpuAtFrom = -1, cpuAtTo = -1;
  bool killed = false, exited = false;
  int status = 0;
  char buffer[65536];
  while (!exited) {
    double t = Now() - start;
    while (nextKey < keys.size() && keys[nextKey].at <= t) {
      ssize_t ignored = write(master, keys[nextKey].bytes.data(), keys[nextKey].bytes.size());
      (void)ignored;
      keys[nextKey].at = t;  // when it really went
      ++nextKey;
    }
    if (cpuFrom >= 0 && cpuAtFrom < 0 && t >= cpuFrom) cpuAtFrom = ProcessCpuSeconds(child);
    if (cpuTo >= 0 && cpuAtTo < 0 && t >= cpuTo) cpuAtTo = ProcessCpuSeconds(child);
    if (!killed && t >= endAt) {
      kill(child, SIGTERM);
      killed = true;
    }
    if (killed && t >= endAt + kKillGraceSeconds) kill(child, SIGKILL);
    pollfd p{master, POLLIN, 0};
    int ready = poll(&p, 1, 2);
    if (ready > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        writes.emplace_back(Now() - start, static_cast<size_t>(n));
        total += static_cast<size_t>(n);
      }
    }
    if (waitpid(child, &status, WNOHANG) == child) exited = true;
  }
  // What is still in the pseudo-terminal after the exit.
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) break;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    writes.emplace_back(Now() - start, static_cast<size_t>(n));
    total += static_cast<size_t>(n);
  }
  const double ended = Now() - start;

  std::printf("exit %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  std::printf("killed %d\n", killed ? 1 : 0);
  std::printf("seconds %.3f\n", ended);
  std::printf("bytes_total %zu\n", total);
  for (size_t i = 0; i < keys.size(); ++i) {
    double from = keys[i].at, to = i + 1 < keys.size() ? keys[i + 1].at : ended + 1;
    size_t bytes = 0;
    for (const auto& [at, n] : writes)
      if (at >= from && at < to) bytes += n;
    std::printf("key %zu %s at %.3f bytes %zu\n", i + 1, keys[i].name.c_str(), from, bytes);
  }
  if (cpuFrom >= 0) {
    // The update rhythm inside the window: writes close together are one
    // screen update.
    std::vector<double> bursts;
    size_t windowBytes = 0;
    double last = -1;
    for (const auto& [at, n] : writes) {
      if (at < cpuFrom || at >= cpuTo) continue;
      windowBytes += n;
      if (last < 0 || at - last > kBurstGapSeconds) bursts.push_back(at);
      last = at;
    }
    double meanGap = 0, maxGap = 0, sumSquares = 0;
    for (size_t i = 1; i < bursts.size(); ++i) {
      double gap = bursts[i] - bursts[i - 1];
      meanGap += gap;
      maxGap = std::max(maxGap, gap);
    }
    if (bursts.size() > 1) meanGap /= static_cast<double>(bursts.size() - 1);
    for (size_t i = 1; i < bursts.size(); ++i) sumSquares += std::pow(bursts[i] - bursts[i - 1] - meanGap, 2);
    double sd = bursts.size() > 2 ? std::sqrt(sumSquares / static_cast<double>(bursts.size() - 2)) : 0;
    std::printf("window_bytes %zu\n", windowBytes);
    std::printf("updates %zu\n", bursts.size());
    std::printf("update_rate_hz %.2f\n", static_cast<double>(bursts.size()) / (cpuTo - cpuFrom));
    std::printf("update_gap_mean_ms %.2f\n", meanGap * 1000);
    std::printf("update_gap_sd_ms %.2f\n", sd * 1000);
    std::printf("update_gap_max_ms %.2f\n", maxGap * 1000);
    if (cpuAtFrom >= 0 && cpuAtTo >= 0) {
      std::printf("cpu_seconds %.3f\n", cpuAtTo - cpuAtFrom);
      std::printf("cpu_share_percent %.3f\n", 100 * (cpuAtTo - cpuAtFrom) / (cpuTo - cpuFrom));
    } else {
      std::printf("cpu_share_percent unknown (the program ended before the window closed)\n");
    }
  }
  return 0;
}
