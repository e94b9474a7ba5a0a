// noctivane on the virtual PC: the Linux command line (the folder the show
// may write its module file in), then the DOS program.
#include "platform/host/run.h"
#include "show/show.h"

namespace {

// The adjacent literals join into one string, so each line carries its own line break; without it,
// a line would run into the next.
constexpr const char* kUsage =
    "usage: noctivane [FOLDER] [host options] [-- DOS command line]\n"
    "The show: a VGA picture with palette fades and flames while its music plays. It writes\n"
    "its music for the player to a file MURKELD in its drive and removes it at the end: the\n"
    "drive is FOLDER, or else a private folder made for the run and removed after it, so\n"
    "nothing is left in the working directory.\n"
    "\n"
    "DOS command line (after the folder, or after --):\n"
    "  -O                                   the sound-device menu instead of detection\n"
    "  -o                                   the same, when it is the only argument\n"
    "\n"
    "Keys: in the sound-device menu 1 no sound, 2 PC speaker, 3 Sound Blaster, Esc ends;\n"
    "during the show any key fades out and ends. In a window, Alt+Enter is full screen.\n"
    "\n"
    "Exit status of the show: 0, whatever happened; an error number of DOS after a run-time\n"
    "stop.\n";

// The drive settings must agree with what kUsage promises: the folder named on the command line,
// or a private one when none is named. Change the two together.
const pc::CommandLineRules kCommandLine{
    .usage = kUsage,
    .argument = pc::DriveArgument::Folder,
    .noDrive = pc::DefaultDrive::PrivateFolder,
};

}  // namespace

int main(int argc, char** argv) {
  pc::ProgramInfo info{"NOCTIVAN.EXE", show::ShowMain, false};
  // info holds a pointer, not a copy, so the rules must outlive RunProgram; kCommandLine does,
  // being a constant at namespace scope.
  info.commandLine = &kCommandLine;
  return pc::RunProgram(argc, argv, info);
}
