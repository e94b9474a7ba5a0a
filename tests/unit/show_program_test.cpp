// noctivane from start to exit, headless: the device choice, the processor
// classes, the main loop's key test and song loop, the exits and the module
// file, the payload read from the program's own file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/test_run.h"
#include "show/show.h"

namespace {

namespace fs = std::filesystem;

const std::string kModulePath = std::string(NERITH_BINARY_DIR) + "/payload/murkeld.mod";
const std::string kPicturePath = std::string(NERITH_BINARY_DIR) + "/payload/picture.raw";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Show : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("nerith-show-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir / "drive");
    picture = ReadAll(kPicturePath);
    module = ReadAll(kModulePath);
    ASSERT_EQ(picture.size(), show::kPictureSize);
    ASSERT_EQ(module.size(), show::kModuleSize);
    WriteSelf("program image" + picture + module);
  }
  void TearDown() override {
    fs::permissions(dir / "drive", fs::perms::owner_all);
    fs::remove_all(dir);
  }

  void WriteSelf(const std::string& bytes) { std::ofstream(dir / "NOCTIVAN.EXE", std::ios::binary) << bytes; }

  pc::InProcessRun Start(std::vector<std::string> arguments, std::function<void(pc::MachineConfig&)> configure = {}) {
    pc::InProcessSetup setup;
    setup.dosName = "NOCTIVAN.EXE";
    setup.selfPath = (dir / "NOCTIVAN.EXE").string();
    arguments.insert(arguments.begin(), "--pc-drive=" + (dir / "drive").string());
    setup.arguments = arguments;
    setup.configure = std::move(configure);
    return pc::RunInProcess(show::ShowMain, setup);
  }

  static bool Shows(const pc::Snapshot& s, const std::string& text) { return s.text.find(text) != std::string::npos; }
  bool ModuleFileExists() const { return fs::exists(dir / "drive" / "MURKELD"); }

  fs::path dir;
  std::string picture, module;
};

// The title screen's last line tells which device was chosen.
struct DeviceCase {
  const char* what;
  std::vector<std::string> arguments;
  bool menu;
};

class DeviceChoice : public Show, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(DeviceChoice, MenuOnlyWhenTheCommandLineAsks) {
  std::vector<std::string> args = {"--pc-keys=+1500ms,snap,1,+12s,Esc"};
  for (const std::string& a : GetParam().arguments) args.push_back(a);
  pc::InProcessRun run = Start(args);
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  ASSERT_GE(run.snapshots.size(), 2u);
  EXPECT_EQ(Shows(run.snapshots[0], "Choose A Sound Device"), GetParam().menu) << run.snapshots[0].text;
  EXPECT_EQ(Shows(run.snapshots[0], "Detected Sound Blaster"), !GetParam().menu);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceChoice,
                         ::testing::Values(DeviceCase{"upperAlone", {"-O"}, true}, DeviceCase{"upperWithMore", {"-O", "x"}, true},
                                           DeviceCase{"lowerAlone", {"-o"}, true},
                                           DeviceCase{"lowerWithMore", {"-o", "x"}, false},
                                           DeviceCase{"slash", {"/O"}, false}, DeviceCase{"none", {}, false},
                                           DeviceCase{"otherLetter", {"-x"}, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Show, ProcessorClassSetsTheRate) {
  struct Case {
    const char* cpu;
    const char* line;
  } cases[] = {{"8086", "XT Detected"}, {"286", "AT Detected"}, {"386", "386 Detected"}, {"486", "486 Detected"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cpu);
    pc::InProcessRun run = Start({std::string("--pc-cpu=") + c.cpu, "--pc-sb=off", "--pc-keys=+1200ms,snap,+12s,Esc"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(Shows(run.snapshots[0], c.line)) << run.snapshots[0].text;
  }
}

TEST_F(Show, MenuKeysAndTheirExtendedTwins) {
  struct Case {
    const char* keys;
    bool aborted;
  } cases[] = {{"Esc", true}, {"1", false}, {"x,y,1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    pc::InProcessRun run = Start({"-O", std::string("--pc-keys=+2500ms,") + c.keys + ",+12s,Esc"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.ExitScreen().find("[> Aborted!") != std::string::npos, c.aborted) << run.ExitScreen();
    EXPECT_FALSE(ModuleFileExists());
  }
}

TEST_F(Show, ChoiceThreeWithoutACardRunsSilently) {
  pc::InProcessRun run = Start({"-O", "--pc-sb=off", "--pc-keys=+2500ms,3,+12s,Esc", }, {});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.ExitScreen().find("noctivane by"), std::string::npos);
  EXPECT_FALSE(ModuleFileExists());
}

TEST_F(Show, AutomaticWithoutACardTakesTheSpeaker) {
  pc::InProcessRun run = Start({"--pc-sb=off", "--pc-keys=+1500ms,snap,+12s,Esc"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(Shows(run.snapshots[0], "Detected Pc Speaker"));
}

TEST_F(Show, NormalRunWithSoundLeavesNoModuleFile) {
  pc::InProcessRun run = Start({"--pc-keys=+12s,Esc"});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_NE(run.ExitScreen().find("noctivane by"), std::string::npos);
  EXPECT_FALSE(ModuleFileExists());
}

TEST_F(Show, MissingPayloadStopsOnTheRead) {
  WriteSelf("no payload here");
  pc::InProcessRun run = Start({"--pc-keys=+12s,Esc"});
  EXPECT_EQ(run.exitCode, 100) << run.errors;  // the short read of the picture
}

TEST_F(Show, ReadOnlyProgramFileIsTheDataError) {
  pc::InProcessRun run = Start({"--pc-keys=+12s,Esc"}, [](pc::MachineConfig& c) { c.readOnlyFiles = {"NOCTIVAN.EXE"}; });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.ExitScreen().find("Error Loading Data, File is Corrupt"), std::string::npos) << run.ExitScreen();
}

TEST_F(Show, BytesAfterThePayloadShiftWhatIsRead) {
  WriteSelf("program image" + picture + module + "trailing");
  pc::InProcessRun run = Start({"--pc-sb=off", "-O", "--pc-keys=+2500ms,1,+3s,snap,+9s,Esc"});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  ASSERT_FALSE(run.snapshots.empty());
  ASSERT_EQ(run.snapshots[0].pixels.size(), show::kPictureSize);
  // The frame holds the picture shifted by the eight extra bytes (outside
  // the flame sites, which the show redraws).
  EXPECT_EQ(0, std::memcmp(run.snapshots[0].pixels.data(), picture.data() + 8, 1000));
}

TEST_F(Show, UnwritableDirectoryMeansNoSound) {
  fs::permissions(dir / "drive", fs::perms::owner_read | fs::perms::owner_exec);
  pc::InProcessRun run = Start({"--pc-keys=+12s,Esc"}, [](pc::MachineConfig& c) { c.readOnlyFiles = {"MURKELD"}; });
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_FALSE(ModuleFileExists());
}

}  // namespace
