// modplay: the module player as a command-line tool on the virtual PC.
//
//   modplay FILE [options]   play a module; q or Esc stops
//   modplay --info FILE      what the loader makes of a module file
//
// Play options:
//   --device=speaker|sb|dac  output device (speaker); sb is the card that
//                            detection finds (--pc-sb), dac the one at 378h
//   --ports=HEX[,HEX]        first and second output port instead; each
//                            needs a device there (the speaker 42, a DAC at
//                            378, 278 or 3BC, a Sound Blaster that answers)
//   --rate=HZ                output sample rate, 4661..65535 (12000)
//   --wav=FILE               record the sound (as --pc-record=FILE)
//   --raw=FILE               headless, with --interrupts=N: one byte per
//                            interrupt, what it sent to the first port's
//                            data register (then the second port's byte)
//   --interrupts=N           stop after N timer interrupts
// Options that begin with --pc- set up the virtual PC and are passed on.
//
// The module is read the way the player reads it, through DOS and the run
// time of a virtual PC. The host file is read into memory for that, and
// it is the one file of the virtual PC's drive, MODULE.MOD, on a
// read-only disk that exists only in the machine (it takes the place of
// any --pc-drive). So any host file name works, also one that is no 8.3
// name, the program can reach that one file and nothing else of the host,
// and nothing is written to the host's disk for the run. A file that
// cannot be read on the host gives an empty drive: the open fails and the
// load gives its result 1.
//
// Playing loops the song as the show does: when the order position has
// passed the song length it is set back to 0. On a terminal the virtual
// PC's screen shows a one-line status and the sound goes to the sound
// card; so it does in a window asked for with --pc-display=sdl. Without a
// terminal otherwise (or with --pc-display=none) the run is headless and
// ends when the song comes round to its start the first time, after
// --interrupts=N, or after kHeadlessLimitSeconds of playing, whichever is
// first: a song that jumps back before its end would otherwise play on
// for ever.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "modplayer/module.h"
#include "modplayer/module_info.h"
#include "modplayer/player.h"
#include "platform/console/console.h"
#include "platform/host/options.h"
#include "platform/host/run.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/zeroed_pages.h"
#include "platform/dos/zip_volume.h"

namespace {

constexpr const char* kStagedName = "MODULE.MOD";
constexpr int kExitUsage = 64;
constexpr uint16_t kDefaultRateHz = 12000;
constexpr uint16_t kDacPort = 0x378;
// Far above the largest module the loader can take (the header, 128
// patterns and 31 samples of at most FF00h bytes: about 2.1 MB), and small
// enough to hold in memory.
constexpr off_t kModuleFileLimit = off_t{16} << 20;
constexpr uint64_t kHeadlessLimitSeconds = 30 * 60;
constexpr uint32_t kStatusPeriodMs = 20;
constexpr uint8_t kKeyEscape = 27;
constexpr int kStatusRow = 3;
// Not results of the player: --device=sb and no card answered, and a
// port given with --ports that has no device.
constexpr uint8_t kNoCardFound = 4;
constexpr uint8_t kNoDeviceAtPort = 5;
// The raw bytes are reserved up to this many interrupts; a longer run grows.
constexpr uint64_t kReserveLimit = uint64_t{1} << 26;

enum class Device { Speaker, SoundBlaster, Dac, Ports };

struct PlayRequest {
  Device device = Device::Speaker;
  uint16_t firstPort = modplayer::kSpeakerPort;
  uint16_t secondPort = 0;
  uint16_t rate = kDefaultRateHz;
  std::optional<uint64_t> interrupts;
  bool raw = false;
  bool headless = true;
};

// What the program and the host side hand each other.
PlayRequest request;
std::string displayName;
std::string report;
std::optional<uint8_t> startResult;
uint16_t missingPort = 0;  // with kNoDeviceAtPort
std::vector<uint8_t, pc::ZeroedPagesAllocator<uint8_t>> rawBytes;  // large pages for a long run

// Sits on an output port in front of its device and keeps each byte that
// reaches the device's data register, one per interrupt: every write for
// the speaker's count and a DAC, and for a DSP only the byte after a 10h.
class SampleTap : public pc::PortDevice {
 public:
  void Attach(pc::Machine& machine, uint16_t tapPort, bool isDsp) {
    port = tapPort;
    dsp = isDsp;
    inner = machine.bus.OwnerOf(port);
    machine.bus.Attach(port, port, this);
  }
  void Detach(pc::Machine& machine) {
    if (machine.bus.OwnerOf(port) == this) machine.bus.Attach(port, port, inner);
  }
  uint8_t ReadPort(uint16_t p) override { return inner ? inner->ReadPort(p) : 0xFF; }
  void WritePort(uint16_t p, uint8_t value) override {
    if (!dsp) {
      Keep(value);
    } else if (expect == Expect::Data) {
      Keep(value);
      expect = Expect::Command;
    } else if (expect == Expect::Argument) {
      expect = Expect::Command;
    } else if (value == modplayer::kDspDirectOutput) {
      expect = Expect::Data;
    } else if (value == modplayer::kDspTimeConstant) {
      expect = Expect::Argument;
    }
    if (inner) inner->WritePort(p, value);
  }
  uint64_t kept = 0;

 private:
  enum class Expect { Command, Data, Argument };
  void Keep(uint8_t value) {
    if (request.raw) rawBytes.push_back(value);
    ++kept;
  }
  pc::PortDevice* inner = nullptr;
  uint16_t port = 0;
  bool dsp = false;
  Expect expect = Expect::Command;
};

// The show's loop test: past the song length, back to position 0, so that
// the next pattern change goes to position 1. True when it looped.
bool LoopSong() {
  if (modplayer::player.orderPos <= modplayer::song.songLength) return false;
  modplayer::player.orderPos = 0;
  return true;
}

void WriteStatus(pc::Ticks startedAt) {
  using modplayer::player;
  uint16_t order = player.orderPos;
  // The pattern that plays is the block the sequencer reads: once the song
  // has come round, the order position is 0 while the pattern behind the
  // song's end plays, and the order list cannot tell which that is.
  unsigned pattern = order >= 1 && order <= modplayer::kOrderCount ? modplayer::song.orderList[order] : 0;
  for (unsigned p = 0; p < modplayer::kMaxPatterns; ++p) {
    if (modplayer::song.patternTable[p] && modplayer::song.patternTable[p] == player.patternPointer.pattern) {
      pattern = p;
      break;
    }
  }
  unsigned row = player.rowPos > 0 ? (player.rowPos - 1) / modplayer::kRowSize : 0;
  uint64_t seconds = (pc::CurrentMachine().now - startedAt) / pc::kPitInputHz;
  char line[81];
  std::snprintf(line, sizeof line, "order %3u/%-3u  pattern %3u  row %2u  speed %2u  time %2u:%02u    q/Esc: stop",
                order, modplayer::song.songLength, pattern, row, player.speed,
                static_cast<unsigned>(seconds / 60), static_cast<unsigned>(seconds % 60));
  pc::MoveCursor(1, kStatusRow);
  pc::WriteText(line);
}

bool StopKeyPressed() {
  while (pc::KeyPressed()) {
    uint8_t key = pc::ReadKey();
    if (key == 0) {
      pc::ReadKey();  // the scan code of an extended key
      continue;
    }
    if (key == kKeyEscape || key == 'q' || key == 'Q') return true;
  }
  return false;
}

// Runs the raw capture: the loop test between every two interrupts.
void RunRaw(SampleTap& tap) {
  pc::Machine& machine = pc::CurrentMachine();
  uint64_t wanted = request.interrupts.value_or(0);
  while (tap.kept < wanted) {
    LoopSong();
    uint64_t before = tap.kept;
    machine.DeliverPendingInterrupts();  // one that came due inside the last
    if (tap.kept != before) continue;
    if (machine.NextEventTime() == pc::kNever) break;
    machine.AdvanceTo(machine.NextEventTime());
  }
}

void RunPlaying(SampleTap& tap) {
  pc::Machine& machine = pc::CurrentMachine();
  pc::Ticks startedAt = machine.now;
  pc::Ticks limit = startedAt + kHeadlessLimitSeconds * pc::kPitInputHz;
  pc::ClearScreen();
  pc::MoveCursor(1, 1);
  pc::WriteText("modplay: " + displayName.substr(0, 70));
  for (;;) {
    bool looped = LoopSong();
    if (request.headless && (looped || machine.now >= limit)) break;
    if (request.interrupts && tap.kept >= *request.interrupts) break;
    if (!request.headless) {
      WriteStatus(startedAt);
      if (StopKeyPressed()) break;
    }
    if (request.interrupts) {
      // Counted runs stop at their interrupt, not at the next status.
      machine.DeliverPendingInterrupts();
      if (machine.NextEventTime() != pc::kNever) machine.AdvanceTo(machine.NextEventTime());
    } else {
      pc::DelayMilliseconds(kStatusPeriodMs);
    }
  }
}

// Runs on the virtual PC.
void PlayEntry() {
  modplayer::PlayerDefaults();
  uint16_t first = request.firstPort;
  if (request.device == Device::SoundBlaster) {
    first = modplayer::DetectSoundBlaster();
    if (first == modplayer::kNoDevice) {
      startResult = kNoCardFound;
      pc::EndProgram(kNoCardFound);
    }
  }
  uint16_t second = request.secondPort;
  // A DSP port given by number needs a card that answers there: the mixer
  // drops every byte that a DSP does not take, so the run would be silent,
  // and one counted by its interrupts would never count one.
  uint16_t dspPort = first != 0 ? first : second;
  if (request.device == Device::Ports && modplayer::IsSoundBlasterPort(dspPort) &&
      modplayer::DetectSoundBlaster() != dspPort) {
    startResult = kNoCardFound;
    pc::EndProgram(kNoCardFound);
  }
  pc::Machine& machine = pc::CurrentMachine();
  // A plain port given by number needs a device behind it, or the whole
  // run would be silent without a word.
  for (uint16_t port : {first, second}) {
    if (request.device == Device::Ports && port != modplayer::kNoDevice && port != modplayer::kSpeakerPort &&
        !modplayer::IsSoundBlasterPort(port) && !machine.bus.OwnerOf(port)) {
      missingPort = port;
      startResult = kNoDeviceAtPort;
      pc::EndProgram(kNoDeviceAtPort);
    }
  }
  uint16_t tapFirst = first != 0 ? first : second;
  uint16_t tapSecond = first != 0 ? second : 0;
  SampleTap firstTap, secondTap;
  // The taps count the interrupts and keep the raw bytes; a run that needs
  // neither goes without them. They go on before the start, so that a
  // DSP's bytes of the start pass them too.
  bool tapping = request.raw || request.interrupts;
  if (tapping && tapFirst != 0) firstTap.Attach(machine, tapFirst, modplayer::IsSoundBlasterPort(tapFirst));
  if (tapping && tapSecond != 0 && tapSecond != tapFirst) secondTap.Attach(machine, tapSecond, false);
  // One byte per interrupt and port: kept in one block from the start.
  if (request.raw) rawBytes.reserve(std::min<uint64_t>(*request.interrupts, kReserveLimit) * 2);
  uint8_t result = modplayer::StartPlayer(kStagedName, first, second, request.rate);
  startResult = result;
  if (result == modplayer::kStartPlaying) {
    if (request.raw) {
      RunRaw(firstTap);
    } else {
      RunPlaying(firstTap);
    }
    modplayer::StopPlayer();
  }
  secondTap.Detach(machine);
  firstTap.Detach(machine);
  if (result != modplayer::kStartPlaying) pc::EndProgram(result);
}

// Runs on the virtual PC: the DOS command line is the module's name.
void InfoEntry() {
  uint8_t result = modplayer::LoadModule(pc::ParamStr(1));
  report = modplayer::DescribeModule(displayName, result);
  if (result == modplayer::kLoadOk) modplayer::FreeModule();
  if (result != modplayer::kLoadOk) pc::EndProgram(result);
}

void PrintUsage(std::FILE* out = stderr) {
  std::fprintf(out,
               "usage: modplay FILE [--device=speaker|sb|dac | --ports=HEX[,HEX]] [--rate=HZ]\n"
               "               [--wav=FILE] [--raw=FILE --interrupts=N] [--interrupts=N] [--pc-...]\n"
               "       modplay --info FILE [--pc-...]\n"
               "  --device=DEV     speaker (default), sb (the card detection finds), dac (378h)\n"
               "  --ports=HEX,HEX  first and second output port, e.g. 42 or 378,278\n"
               "  --rate=HZ        output sample rate, 4661..65535 (12000)\n"
               "  --wav=FILE       record the sound to a WAV file\n"
               "  --raw=FILE       headless: write one byte per timer interrupt, the byte sent\n"
               "                   to the first port (then the second's); needs --interrupts\n"
               "  --interrupts=N   stop after N timer interrupts\n"
               "  --info FILE      show what the loader makes of a module file\n"
               "  --pc-...         options of the virtual PC (--pc-help lists them)\n"
               "  -h, --help       this text, then the options of the virtual PC\n"
               "  q or Esc stops the playing.\n"
               "exit status: 0 played; 1 the file cannot be opened; 2 not enough memory, or no\n"
               "module; 3 no output port; 4 no Sound Blaster answers; 5 no device at a port;\n"
               "64 a wrong command line; the virtual PC's own are in --pc-help.\n");
}

// The virtual PC's drive: the bytes of `file` as MODULE.MOD, or nothing
// when the host file cannot be read whole. A file larger than any module
// can be is not read at all (it is held in memory): `tooLarge` says so.
// `shortBy` is how many bytes the file lacks of the module that its header
// describes.
std::shared_ptr<const pc::VolumeNode> ModuleDrive(const std::string& file, bool& tooLarge, uint64_t& shortBy) {
  auto root = std::make_shared<pc::VolumeNode>();
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return root;
  struct stat st;
  std::string bytes;
  bool whole = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  tooLarge = whole && st.st_size > kModuleFileLimit;
  if (tooLarge) whole = false;
  if (whole) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    whole = got == bytes.size();
  }
  close(fd);
  if (whole) {
    uint64_t described = modplayer::DescribedModuleSize(bytes);
    shortBy = described > bytes.size() ? described - bytes.size() : 0;
    auto module = std::make_unique<pc::VolumeNode>();
    module->directory = false;
    module->data = std::make_shared<const std::string>(std::move(bytes));
    root->children[kStagedName] = std::move(module);
  }
  return root;
}

// Two names of one existing file (links included).
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool ParseNumber(const std::string& text, int base, uint64_t max, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || text[0] == '-' || text[0] == '+' || v > max) return false;
  value = v;
  return true;
}

bool ParsePorts(const std::string& text, PlayRequest& r) {
  size_t comma = text.find(',');
  uint64_t first = 0, second = 0;
  if (!ParseNumber(text.substr(0, comma), 16, 0xFFFF, first)) return false;
  if (comma != std::string::npos && !ParseNumber(text.substr(comma + 1), 16, 0xFFFF, second)) return false;
  r.device = Device::Ports;
  r.firstPort = static_cast<uint16_t>(first);
  r.secondPort = static_cast<uint16_t>(second);
  return true;
}

bool StartsWith(const std::string& s, const char* prefix, std::string& rest) {
  size_t n = std::char_traits<char>::length(prefix);
  if (s.compare(0, n, prefix) != 0) return false;
  rest = s.substr(n);
  return true;
}

const char* StartResultText(uint8_t result) {
  switch (result) {
    case modplayer::kStartCannotOpen: return "cannot open the file";
    case modplayer::kStartNoMemory: return "not enough memory for the module (more with --pc-free-memory)";
    case modplayer::kStartNoPort: return "no output port";
    case kNoCardFound: return "no Sound Blaster found (see --pc-sb)";
    default: return "unknown";
  }
}

// A file shorter than the module its header describes. When the load then
// ran out of memory the header is no module's at all (text read as one
// asks for samples of tens of kilobytes each), and more memory would not
// help; after a good load the module is cut short, and it plays.
void ReportShortFile(const std::string& file, uint64_t shortBy, bool loaded, const char* stage, int result) {
  if (loaded) {
    std::fprintf(stderr, "modplay: %s: the file ends %llu bytes short of the module its header describes; "
                 "what is missing plays as silence\n", file.c_str(), static_cast<unsigned long long>(shortBy));
  } else {
    std::fprintf(stderr, "modplay: %s: not a module, or a damaged one: its header describes %llu bytes more "
                 "than the file has (%s result %d)\n", file.c_str(), static_cast<unsigned long long>(shortBy),
                 stage, result);
  }
}

// The last of a repeated option counts: `defaults` go before the user's
// own --pc- options, `forced` after them.
int RunOnPc(const char* argv0, const std::shared_ptr<const pc::VolumeNode>& drive,
            const std::vector<std::string>& defaults, const std::vector<std::string>& pcOptions,
            const std::vector<std::string>& forced, void (*entry)()) {
  std::vector<std::string> dosArgs = {argv0};
  dosArgs.insert(dosArgs.end(), defaults.begin(), defaults.end());
  dosArgs.insert(dosArgs.end(), pcOptions.begin(), pcOptions.end());
  dosArgs.insert(dosArgs.end(), forced.begin(), forced.end());
  dosArgs.push_back(kStagedName);
  std::vector<char*> dosArgv;
  for (std::string& a : dosArgs) dosArgv.push_back(a.data());
  dosArgv.push_back(nullptr);
  // A command-line player: started from a terminal, its status line stays
  // there, also where there is a display (a window only when asked for).
  pc::ProgramInfo program{"MODPLAY.EXE", entry, true};
  return pc::RunProgramOnDrive(static_cast<int>(dosArgs.size()), dosArgv.data(), program, drive);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> pcOptions;
  std::string file, wavPath, rawPath, value;
  bool info = false, help = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    uint64_t number = 0;
    if (arg == "--pc-help" || arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg.rfind("--pc-", 0) == 0) {
      pcOptions.push_back(arg);
    } else if (arg == "--info" && i + 1 < argc && file.empty() && !info) {
      info = true;
      file = argv[++i];
    } else if (StartsWith(arg, "--device=", value)) {
      if (value == "speaker") {
        request.device = Device::Speaker;
        request.firstPort = modplayer::kSpeakerPort;
      } else if (value == "sb") {
        request.device = Device::SoundBlaster;
      } else if (value == "dac") {
        request.device = Device::Dac;
        request.firstPort = kDacPort;
      } else {
        std::fprintf(stderr, "modplay: --device takes speaker, sb or dac\n");
        return kExitUsage;
      }
      request.secondPort = 0;
    } else if (StartsWith(arg, "--ports=", value)) {
      if (!ParsePorts(value, request)) {
        std::fprintf(stderr, "modplay: --ports takes one or two hexadecimal ports, e.g. --ports=378,278\n");
        return kExitUsage;
      }
    } else if (StartsWith(arg, "--rate=", value)) {
      if (!ParseNumber(value, 10, 65535, number) || number < modplayer::kMinRateHz) {
        std::fprintf(stderr, "modplay: --rate takes %u to 65535 Hz\n", modplayer::kMinRateHz);
        return kExitUsage;
      }
      request.rate = static_cast<uint16_t>(number);
    } else if (StartsWith(arg, "--wav=", value) && !value.empty()) {
      wavPath = value;
    } else if (StartsWith(arg, "--raw=", value) && !value.empty()) {
      rawPath = value;
    } else if (StartsWith(arg, "--interrupts=", value)) {
      if (!ParseNumber(value, 10, UINT64_MAX, number) || number == 0) {
        std::fprintf(stderr, "modplay: --interrupts takes a count of 1 or more\n");
        return kExitUsage;
      }
      request.interrupts = number;
    } else if (arg.rfind("--", 0) != 0 && file.empty() && !info) {
      file = arg;
    } else {
      // What is wrong with the argument first, then how it goes.
      const char* why = "unknown option";
      if (arg == "--info") why = "needs one file, and no other beside it";
      else if (arg == "--wav=" || arg == "--raw=") why = "needs a file name";
      else if (arg.rfind("--", 0) != 0) why = "a second file: modplay plays one";
      std::fprintf(stderr, "modplay: %s: %s\n", arg.c_str(), why);
      PrintUsage();
      return kExitUsage;
    }
  }
  if (help) {
    // modplay's own usage, then the virtual PC's options, both on stdout
    // as asked for.
    PrintUsage(stdout);
    std::fflush(stdout);
    char* helpArgv[] = {argv[0], const_cast<char*>("--pc-help"), nullptr};
    return pc::RunProgram(2, helpArgv, {"MODPLAY.EXE", InfoEntry, false});
  }
  if (file.empty() || (!rawPath.empty() && !request.interrupts)) {
    PrintUsage();
    return kExitUsage;
  }
  // A recording written over the module would destroy it: refused before
  // anything is written.
  std::string recordPath;
  for (const std::string& option : pcOptions) StartsWith(option, "--pc-record=", recordPath);
  for (const auto& [option, path] :
       {std::pair{"--wav", wavPath}, std::pair{"--raw", rawPath}, std::pair{"--pc-record", recordPath}}) {
    if (!path.empty() && SameFile(path, file)) {
      std::fprintf(stderr, "modplay: %s=%s is the module itself: it would be written over\n", option, path.c_str());
      return kExitUsage;
    }
  }

  bool tooLarge = false;
  uint64_t shortBy = 0;
  std::shared_ptr<const pc::VolumeNode> drive = ModuleDrive(file, tooLarge, shortBy);
  if (tooLarge) {
    std::fprintf(stderr, "modplay: %s: too large for a module (more than %lld bytes)\n", file.c_str(),
                 static_cast<long long>(kModuleFileLimit));
    return modplayer::kStartCannotOpen;
  }
  displayName = file;

  if (info) {
    int code = RunOnPc(argv[0], drive, {"--pc-display=none"}, pcOptions, {}, InfoEntry);
    if (report.empty()) {
      // The program did not get as far as a report: the host has said why
      // (bad options, help), or a run-time stop has (its error line).
      if (code != 0 && code != pc::kExitBadOptions) {
        std::fprintf(stderr, "modplay: %s: the virtual PC stopped with code %d\n", file.c_str(), code);
      }
    } else if (code == 0) {
      std::fputs(report.c_str(), stdout);
      if (shortBy > 0) ReportShortFile(file, shortBy, true, "load", code);
    } else if (code == modplayer::kLoadNoMemory && shortBy > 0) {
      ReportShortFile(file, shortBy, false, "load", code);
    } else {
      std::fprintf(stderr, "modplay: %s: %s (load result %d)\n", file.c_str(),
                   modplayer::LoadResultText(static_cast<uint8_t>(code)), code);
    }
    return code;
  }

  // Playing: headless for --raw (whatever --pc-display says), for
  // --pc-display=none, and without a terminal unless a window or terminal
  // is named. Left to `auto` there, the host would open a window that
  // shows no status and whose keys nobody reads, and pace a run meant to
  // end by itself to the wall clock: such a run gets no display at all.
  std::vector<std::string> defaults, forced;
  request.raw = !rawPath.empty();
  std::string display;  // the last --pc-display= given, "" for none
  for (const std::string& option : pcOptions) StartsWith(option, "--pc-display=", display);
  bool displayNamed = display == "sdl" || display == "terminal";
  bool fromTerminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  request.headless = request.raw || display == "none" || (!fromTerminal && !displayNamed);
  if (request.headless) forced.push_back("--pc-display=none");
  if (!wavPath.empty()) forced.push_back("--pc-record=" + wavPath);
  int code = RunOnPc(argv[0], drive, defaults, pcOptions, forced, PlayEntry);

  if (startResult && *startResult == modplayer::kStartNoMemory && shortBy > 0) {
    ReportShortFile(file, shortBy, false, "start", *startResult);
    return *startResult;
  }
  if (startResult && *startResult != modplayer::kStartPlaying) {
    if (*startResult == kNoDeviceAtPort) {
      std::fprintf(stderr, "modplay: %s: no sound device at port %Xh (the DACs are at 378h, 278h and 3BCh) "
                   "(start result %u)\n", file.c_str(), missingPort, *startResult);
      return *startResult;
    }
    if (*startResult == kNoCardFound && request.device == Device::Ports) {
      unsigned port = request.firstPort != 0 ? request.firstPort : request.secondPort;
      std::fprintf(stderr, "modplay: %s: no Sound Blaster answers at port %Xh (see --pc-sb) (start result %u)\n",
                   file.c_str(), port, *startResult);
      return *startResult;
    }
    std::fprintf(stderr, "modplay: %s: %s (start result %u)\n", file.c_str(), StartResultText(*startResult),
                 *startResult);
    return *startResult;
  }
  if (startResult && shortBy > 0) ReportShortFile(file, shortBy, true, "start", *startResult);
  if (code != 0) return code;
  if (request.raw) {
    std::ofstream out(rawPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(rawBytes.data()), static_cast<std::streamsize>(rawBytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "modplay: --raw: cannot write %s\n", rawPath.c_str());
      return pc::kExitCannotWrite;
    }
  }
  return 0;
}
