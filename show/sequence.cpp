// The show from start to exit: title screen, sample rate and sound device,
// the picture with its fades, the main loop and the exits.
#include <string>
#include <string_view>

#include "modplayer/player.h"
#include "platform/console/console.h"
#include "platform/hardware.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "show/show.h"

namespace show {

// ExtractModule sets this back to kNoSound when a file step fails, so the choice made on the title
// screen is final only once ShowTitleScreen has returned.
uint16_t soundDevice = kNoSound;
uint16_t sampleRate = 0;
bool moduleFileInTheWay = false;

namespace {

// Text colours of the title screen.
constexpr uint8_t kBlue = 1;
constexpr uint8_t kCyan = 3;
constexpr uint8_t kMagenta = 5;
constexpr uint8_t kLightGrey = 7;
constexpr uint8_t kDarkGrey = 8;
constexpr uint8_t kLightBlue = 9;
constexpr uint8_t kWhite = 15;

constexpr uint8_t kPicMaskWhilePlaying = 0x7A;  // timer, cascade and line 7 open; keyboard closed
constexpr uint8_t kPicMaskAllOpen = 0x00;
constexpr uint16_t kPicMaskPort = 0x21;
constexpr uint16_t kKeyboardData = 0x60;
// Scan codes 0 to 100 end the main loop. A key release sends its code with bit 7 set, 128 or more,
// so letting go of a key keeps the show running.
constexpr uint8_t kLastKeyThatEnds = 100;
// DAC components run from 0 to 63 and move by one a step, so 63 steps already finish a fade. At 5
// retraces a step the fade-in takes 325 retraces, about 4.6 seconds at 70 Hz.
constexpr int kFadeSteps = 65;
constexpr int kFadeInRetraces = 5;
constexpr int kFadeOutRetraces = 3;
constexpr int kPassRetraces = 6;
constexpr uint8_t kEsc = 27;

// The credits are ours to word; each stays one line at its place.
constexpr std::string_view kArtistCredit = "Picture by Ilse Marrow";
constexpr std::string_view kProgrammerCredit = "Programmed by Tarn Veskel";
constexpr std::string_view kClosingCredit = "noctivane by Tarn Veskel of Nerith";
constexpr std::string_view kModuleFileInTheWay = "No Sound: A File MURKELD. Was Already Here, Left As It Was";

void WriteIndented(int spaces, std::string_view text) {
  pc::WriteText(std::string(static_cast<size_t>(spaces), ' '));
  pc::WriteText(text);
}

void WriteIndentedLine(int spaces, std::string_view text) {
  WriteIndented(spaces, text);
  pc::WriteLineBreak();
}

void SetGraphicsMode() {
  pc::Registers r;
  r.ax = 0x0013;
  pc::CallInterrupt(0x10, r);
}

// A first code of 0 announces an extended key; its scan code counts.
uint8_t ReadMenuKey() {
  uint8_t code = pc::ReadKey();
  if (code == 0) code = pc::ReadKey();
  return code;
}

// Waits for a listed key and ignores others; Esc leaves through ShowExit. Choice 3 still depends
// on detection and, unlike ChooseAutomatically, does not fall back to the speaker when that gives
// kNoSound.
void ChooseFromMenu() {
  pc::SetTextColor(kWhite);
  pc::WriteLineBreak();
  WriteIndentedLine(32, "Choose A Sound Device ");
  pc::SetTextColor(kLightGrey);
  WriteIndentedLine(36, "1] No Sound");
  WriteIndentedLine(36, "2] PC Speaker");
  WriteIndentedLine(36, "3] Sound Blaster");
  WriteIndented(36, "[>");
  for (;;) {
    uint8_t code = ReadMenuKey();
    if (code == kEsc) ShowExit(ExitKind::Aborted);
    if (code == '1') {
      soundDevice = kNoSound;
      return;
    }
    if (code == '2') {
      soundDevice = kPcSpeaker;
      return;
    }
    if (code == '3') {
      soundDevice = modplayer::DetectSoundBlaster();
      return;
    }
  }
}

void ChooseAutomatically() {
  pc::SetTextColor(kLightBlue);
  soundDevice = modplayer::DetectSoundBlaster();
  if (soundDevice == kNoSound) soundDevice = kPcSpeaker;
  if (soundDevice == kPcSpeaker) WriteIndentedLine(33, "Detected Pc Speaker");
  else WriteIndentedLine(31, "Detected Sound Blaster");
  WaitMilliseconds(1000);
}

// The capital form counts even when more parameters follow, the small one only when it stands
// alone: "-O x" opens the menu, "-o x" does not.
bool MenuRequested() {
  std::string first = pc::ParamCount() >= 1 ? pc::ParamStr(1) : std::string();
  return (pc::ParamCount() == 1 && first == "-o") || first == "-O";
}

}  // namespace

// Asks the video BIOS for its configuration with BL preset to 10h. A BIOS that knows the function
// overwrites BL; one that does not leaves 10h there, which gives false.
bool HasVga() {
  pc::Registers r;
  r.SetAh(0x12);
  r.SetBl(0x10);
  pc::CallInterrupt(0x10, r);
  return r.Bl() != 0x10;
}

// BIOS function 86h takes its delay in microseconds as CX:DX. Widening before the multiplication
// keeps the product whole: 1000 ms is 1,000,000 or F4240h, giving CX 000Fh and DX 4240h.
void WaitMilliseconds(uint16_t ms) {
  uint32_t microseconds = static_cast<uint32_t>(ms) * 1000u;
  pc::Registers r;
  r.SetAh(0x86);
  r.cx = static_cast<uint16_t>(microseconds >> 16);
  r.dx = static_cast<uint16_t>(microseconds & 0xFFFF);
  pc::CallInterrupt(0x15, r);
}

void ShowTitleScreen() {
  pc::ClearScreen();
  pc::SetTextColor(kMagenta);
  pc::SetTextBackground(0);
  WriteIndentedLine(32, "NOCTIVANE");
  pc::SetTextColor(kCyan);
  WriteIndentedLine(31, kArtistCredit);
  pc::SetTextColor(kMagenta);
  WriteIndentedLine(28, kProgrammerCredit);
  pc::WriteLineBreak();
  pc::SetTextColor(kDarkGrey);
  WriteIndentedLine(21, "Use -O In the Command Line To Disable Detection");
  pc::SetTextColor(kBlue);
  WriteIndentedLine(39, "\xFA\xFA\xFA\xFA\xFA\xFA");
  WaitMilliseconds(500);

  pc::SetTextColor(kLightBlue);
  switch (ProbeProcessorClass()) {
    case 1:
      WriteIndentedLine(37, "XT Detected");
      sampleRate = 6000;
      break;
    case 2:
      WriteIndentedLine(37, "AT Detected");
      sampleRate = 8000;
      break;
    case 3:
      WriteIndentedLine(36, "386 Detected");
      sampleRate = 10000;
      break;
    case 4:
      WriteIndentedLine(36, "486 Detected");
      sampleRate = 12000;
      break;
    default:
      WriteIndentedLine(22, "Unknown Cpu");
      sampleRate = 9000;
      break;
  }
  WaitMilliseconds(400);

  if (MenuRequested()) ChooseFromMenu();
  else ChooseAutomatically();
  if (soundDevice != kNoSound) ExtractModule();
}

// Callers rely on this not coming back: ShowMain goes straight on after its NoVga call. NormalEnd
// and DataError are raised after mode 13h is set, so they restore text mode first; the other two
// come while text is still showing.
void ShowExit(ExitKind kind) {
  switch (kind) {
    case ExitKind::NormalEnd:
      pc::SetTextMode();
      pc::SetTextColor(kMagenta);
      pc::WriteLine(kClosingCredit);
      if (moduleFileInTheWay) {
        pc::SetTextColor(kCyan);
        pc::WriteLine(kModuleFileInTheWay);
      }
      break;
    case ExitKind::NoVga:
      pc::SetTextColor(kCyan);
      pc::WriteLine("Sorry You Need Vga To Run This");
      break;
    case ExitKind::Aborted:
      pc::SetTextColor(kCyan);
      pc::WriteLine(" Aborted!");
      break;
    case ExitKind::DataError:
      pc::SetTextMode();
      pc::SetTextColor(kCyan);
      pc::WriteText("Error Loading Data, File is Corrupt");
      break;
  }
  pc::EndProgram(0);
}

void ShowMain() {
  moduleFileInTheWay = false;
  modplayer::PlayerDefaults();
  pc::InitConsole();
  if (!HasVga()) ShowExit(ExitKind::NoVga);
  ShowTitleScreen();

  SetGraphicsMode();
  // The registers must be black before the picture reaches frame memory, to hide its loading, and
  // before the fade, whose steps only count up and stop on an exact match with the target.
  SetBlackPalette();
  LoadPicture();
  if (soundDevice != kNoSound) modplayer::StartPlayer(kModuleName, soundDevice, 0, sampleRate);
  // From here the BIOS sees no keys: the loop reads the controller itself.
  pc::WritePort(kPicMaskPort, kPicMaskWhilePlaying);

  for (int step = 0; step < kFadeSteps; ++step) {
    FadeInStep();
    for (int i = 0; i < kFadeInRetraces; ++i) WaitRetrace();
  }
  do {
    // The only way the song repeats: past its length it starts again.
    if (static_cast<uint16_t>(modplayer::song.songLength) < modplayer::player.orderPos) modplayer::player.orderPos = 0;
    // Random(2) gives 0 or 1, one of the two flame frames, drawn anew for each site so that the
    // flames flicker independently.
    for (uint8_t site = 0; site < 3; ++site) DrawFlame(site, static_cast<uint8_t>(pc::Random(2)));
    for (int i = 0; i < kPassRetraces; ++i) WaitRetrace();
    RotatePalette();
  } while (pc::ReadPort(kKeyboardData) > kLastKeyThatEnds);

  for (int step = 0; step < kFadeSteps; ++step) {
    FadeOutStep();
    for (int i = 0; i < kFadeOutRetraces; ++i) WaitRetrace();
  }
  pc::WritePort(kPicMaskPort, kPicMaskAllOpen);
  // A device still set here means ExtractModule created the module file itself, so the file
  // emptied and erased is not one the user already had. The player is stopped before its file
  // goes.
  if (soundDevice != kNoSound) {
    modplayer::StopPlayer();
    DeleteModuleFile();
  }
  ShowExit(ExitKind::NormalEnd);
}

}  // namespace show
