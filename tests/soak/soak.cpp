// Long headless runs that show whether memory stays flat: the show's main
// loop for an hour of virtual time, and the viewer opening and closing
// every sample document 500 times. Every sample period the process's
// resident set, the host heap in use and the virtual PC's free heap are
// recorded from a machine event; the table and the growth between the
// first and the last sample after warm-up are printed.
//
//   soak show NOCTIVANE_EXECUTABLE    soak viewer SAMPLES_DIR
//
// Exits 1 when the host heap or the virtual heap grew between the second
// sample and the last one.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/test_run.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "show/show.h"
#include "viewer/quendal.h"

namespace {

namespace fs = std::filesystem;

struct Sample {
  double virtualSeconds;
  long rssKb;
  size_t heapBytes;
  uint32_t virtualFree;
};

std::vector<Sample> samples;
pc::Ticks samplePeriod = 0;
void (*program)() = nullptr;

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void TakeSample() {
  pc::Machine& m = pc::CurrentMachine();
  if (samples.size() < samples.capacity()) {
    samples.push_back({static_cast<double>(m.now) / pc::kPitInputHz, ResidentKb(), mallinfo2().uordblks, pc::MemAvail()});
  }
  m.ScheduleAt(m.now + samplePeriod, TakeSample);
}

// The program under a sampling event of its own machine.
void SampledProgram() {
  pc::Machine& m = pc::CurrentMachine();
  m.ScheduleAt(m.now + samplePeriod, TakeSample);
  program();
}

// Each entry is opened and left again; an entry whose file is missing only
// beeps and stays in the menu, so it gets no Esc (which would end the run).
constexpr double kDocumentSeconds = 4.5;
std::string ViewerScript(int rounds, const std::vector<bool>& present) {
  std::string round;
  for (bool there : present) round += there ? "Enter,+3s,Esc,+1s,Down,+500ms," : "Enter,+4s,Down,+500ms,";
  for (size_t d = 1; d < present.size(); ++d) round += "Up,";
  std::string script = "+9s,";
  for (int r = 0; r < rounds; ++r) script += round;
  return script + "+1s,Esc";
}

int Report(const char* what, const pc::InProcessRun& run) {
  std::printf("%s: exit code %d, %.0f s of virtual time\n", what, run.exitCode, static_cast<double>(run.endedAt) / pc::kPitInputHz);
  std::printf("%12s %10s %14s %14s\n", "virtual s", "RSS KB", "host heap B", "virtual free B");
  size_t step = samples.size() > 24 ? samples.size() / 24 : 1;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (i % step != 0 && i + 1 != samples.size()) continue;
    const Sample& s = samples[i];
    std::printf("%12.0f %10ld %14zu %14u\n", s.virtualSeconds, s.rssKb, s.heapBytes, s.virtualFree);
  }
  if (samples.size() < 3) {
    std::printf("too few samples\n");
    return 1;
  }
  const Sample& first = samples[1];  // after the first period's warm-up
  const Sample& last = samples.back();
  long heapGrowth = static_cast<long>(last.heapBytes) - static_cast<long>(first.heapBytes);
  long virtualGrowth = static_cast<long>(first.virtualFree) - static_cast<long>(last.virtualFree);
  std::printf("growth from %.0f s to %.0f s: RSS %+ld KB, host heap %+ld B, virtual heap %+ld B\n", first.virtualSeconds,
              last.virtualSeconds, last.rssKb - first.rssKb, heapGrowth, virtualGrowth);
  return heapGrowth > 0 || virtualGrowth > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s show NOCTIVANE_EXECUTABLE | viewer SAMPLES_DIR\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1];
  samples.reserve(4096);
  pc::InProcessSetup setup;
  setup.arguments = {"--pc-time-limit=100000"};
  if (mode == "show") {
    // One hour of the main loop after the title screen and the fade-in.
    fs::path drive = fs::temp_directory_path() / ("nerith-soak-" + std::to_string(getpid()));
    fs::create_directories(drive);
    setup.dosName = "NOCTIVAN.EXE";
    setup.selfPath = argv[2];
    setup.arguments.push_back("--pc-drive=" + drive.string());
    setup.arguments.push_back("--pc-keys=+3610s,Esc");
    samplePeriod = 60 * pc::kPitInputHz;
    program = show::ShowMain;
    pc::InProcessRun run = pc::RunInProcess(SampledProgram, setup);
    bool leftBehind = fs::exists(drive / "MURKELD");
    fs::remove_all(drive);
    int status = Report("show", run);
    if (leftBehind) std::printf("the module file was left behind\n");
    return status != 0 || leftBehind || run.exitCode != 0 ? 1 : 0;
  }
  if (mode == "viewer") {
    std::vector<bool> present;
    std::ifstream catalogue(fs::path(argv[2]) / "QUENDAL.DAT");
    for (std::string line; std::getline(catalogue, line);) {
      size_t semicolon = line.find(';');
      if (semicolon != std::string::npos) present.push_back(fs::exists(fs::path(argv[2]) / line.substr(0, semicolon)));
    }
    const int documents = static_cast<int>(present.size());
    const int rounds = 500;
    setup.dosName = "QUENDAL.EXE";
    setup.arguments.push_back(std::string("--pc-drive=") + argv[2]);
    setup.arguments.push_back("--pc-keys=" + ViewerScript(rounds, present));
    // One sample per 25 rounds (each round is 4.5 s per entry plus the
    // way back up, 50 ms a key).
    samplePeriod = static_cast<pc::Ticks>((documents * kDocumentSeconds + (documents - 1) * 0.05) * pc::kPitInputHz) * 25;
    program = quendal::QuendalMain;
    pc::InProcessRun run = pc::RunInProcess(SampledProgram, setup);
    std::printf("%d catalogue entries opened and closed %d times each\n", documents, rounds);
    int status = Report("viewer", run);
    return status != 0 || run.exitCode != 0 ? 1 : 0;
  }
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
