// modplay: the module player as a command-line tool on the virtual PC.
//
//   modplay --info FILE   what the loader makes of a module file
//
// Options that begin with --pc- set up the virtual PC and are passed on.
//
// The module is read the way the player reads it, through DOS and the run
// time of a virtual PC. The host file is staged for that: it is copied into
// a private temporary directory under the DOS name MODULE.MOD, and that
// directory is mounted as the drive (--pc-drive). So any host file name
// works, also one that is no 8.3 name, and the program can reach that one
// file and nothing else of the host. A file that cannot be read on the
// host is not staged at all: the drive is empty, the open fails and the
// load gives its result 1. The report goes to the host's standard output
// after the run; the virtual PC runs headless.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "modplayer/module.h"
#include "modplayer/module_info.h"
#include "platform/host/options.h"
#include "platform/host/run.h"
#include "platform/runtime.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kStagedName = "MODULE.MOD";
constexpr int kExitUsage = 64;

// What the program hands back to the host side: the name to show and the
// report (empty when the program did not get as far).
std::string displayName;
std::string report;

// Runs on the virtual PC: the DOS command line is the module's name.
void InfoEntry() {
  uint8_t result = modplayer::LoadModule(pc::ParamStr(1));
  report = modplayer::DescribeModule(displayName, result);
  if (result == modplayer::kLoadOk) modplayer::FreeModule();
  if (result != modplayer::kLoadOk) pc::EndProgram(result);
}

void PrintUsage() {
  std::fprintf(stderr,
               "usage: modplay --info FILE\n"
               "  --info FILE   show what the loader makes of a module file\n"
               "  --pc-...      options of the virtual PC\n");
}

// A fresh directory that holds a copy of `file` as MODULE.MOD, or nothing
// when the host file cannot be copied.
fs::path StageModule(const fs::path& file, std::error_code& error) {
  std::string pattern = (fs::temp_directory_path(error) / "modplay-XXXXXX").string();
  if (error) return {};
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    error = std::error_code(errno, std::generic_category());
    return {};
  }
  fs::path dir(name.data());
  std::error_code copyError;
  if (fs::is_regular_file(file, copyError)) fs::copy_file(file, dir / kStagedName, copyError);
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> pcOptions;
  std::string file;
  bool info = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--pc-", 0) == 0) {
      pcOptions.push_back(arg);
    } else if (arg == "--info" && i + 1 < argc && file.empty() && !info) {
      info = true;
      file = argv[++i];
    } else {
      PrintUsage();
      return kExitUsage;
    }
  }
  bool help = std::find(pcOptions.begin(), pcOptions.end(), "--pc-help") != pcOptions.end();
  if (help) {
    // modplay's own usage, then the virtual PC's options.
    std::printf("usage: modplay --info FILE [--pc-...]\n\n");
    char* helpArgv[] = {argv[0], const_cast<char*>("--pc-help"), nullptr};
    return pc::RunProgram(2, helpArgv, {"MODPLAY.EXE", InfoEntry, false});
  }
  if (!info) {
    PrintUsage();
    return kExitUsage;
  }

  std::error_code error;
  fs::path hostFile = fs::absolute(file, error);
  fs::path stage = StageModule(hostFile, error);
  if (error) {
    std::fprintf(stderr, "modplay: cannot make a drive for the virtual PC: %s\n", error.message().c_str());
    return 1;
  }
  displayName = file;
  // The user's own --pc- options come last: the last of a repeated option counts.
  std::vector<std::string> dosArgs = {argv[0], "--pc-display=none", "--pc-drive=" + stage.string()};
  dosArgs.insert(dosArgs.end(), pcOptions.begin(), pcOptions.end());
  dosArgs.push_back(kStagedName);
  std::vector<char*> dosArgv;
  for (std::string& a : dosArgs) dosArgv.push_back(a.data());
  dosArgv.push_back(nullptr);
  pc::ProgramInfo program{"MODPLAY.EXE", InfoEntry, false};
  int code = pc::RunProgram(static_cast<int>(dosArgs.size()), dosArgv.data(), program);

  fs::remove_all(stage, error);

  if (report.empty()) {
    // The program did not get as far as a report: the host has said why
    // (bad options, help), or a run-time stop has (its error line).
    if (code != 0 && code != pc::kExitBadOptions) {
      std::fprintf(stderr, "modplay: %s: the virtual PC stopped with code %d\n", file.c_str(), code);
    }
  } else if (code == 0) {
    std::fputs(report.c_str(), stdout);
  } else {
    std::fprintf(stderr, "modplay: %s: %s (load result %d)\n", file.c_str(),
                 modplayer::LoadResultText(static_cast<uint8_t>(code)), code);
  }
  return code;
}
