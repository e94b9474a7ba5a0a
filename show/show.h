// noctivane, the show: the run from start to exit, the payload appended to
// its own executable, the palette effects and the processor probe.
#pragma once

#include <cstdint>

namespace show {

// --- the run ----------------------------------------------------------------
enum class ExitKind : uint8_t { NormalEnd = 0, NoVga = 1, Aborted = 2, DataError = 5 };

constexpr uint16_t kNoSound = 0;
constexpr uint16_t kPcSpeaker = 0x42;

extern uint16_t soundDevice;  // a device code: 0 none, 42h speaker, or a DSP write port
extern uint16_t sampleRate;   // Hz, handed to the player
extern bool moduleFileInTheWay;  // a file of the module's name was there: the show ran without sound

void ShowMain();
bool HasVga();
void WaitMilliseconds(uint16_t ms);
void ShowTitleScreen();
[[noreturn]] void ShowExit(ExitKind kind);

// --- the payload --------------------------------------------------------------
constexpr uint32_t kPictureSize = 64000;
constexpr uint32_t kModuleSize = 46332;
constexpr uint32_t kPayloadSize = kPictureSize + kModuleSize;  // counted back from the end of the file
constexpr const char* kModuleCreateName = "MURKELD.";
constexpr const char* kModuleName = "Murkeld.";  // the same file: names compare without case

void LoadPicture();
void ExtractModule();
void DeleteModuleFile();

// --- palette effects and flames -------------------------------------------------
void WaitRetrace();
void SetBlackPalette();
void FadeInStep();
void FadeOutStep();
void RotatePalette();
void DrawFlame(uint8_t site, uint8_t frame);

// --- processor class ----------------------------------------------------------
uint8_t ProbeProcessorClass();  // 1 = 8086, 2 = 80286, 3 = 80386, 4 = 80486 or later

}  // namespace show
