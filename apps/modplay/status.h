// What modplay shows on the virtual PC's screen while it plays: the file
// and the song's title, the position in the song, the time, the master
// volume, a level meter for the four channels and the keys. A terminal or
// a window shows that screen; a headless run draws nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace modplay {

struct StatusView {
  std::string fileName;
  std::string title;
  unsigned fileNumber = 1;
  unsigned fileCount = 1;
  uint64_t musicTicks = 0;   // virtual time of music played, pauses left out
  bool paused = false;
  std::string notice;        // one line under the keys ("" for none)
  uint8_t meter[4] = {};     // bars shown per channel, falling back slowly
};

extern StatusView statusView;

// Clears the screen and draws the lines that stay: file, title, keys.
void DrawStatusFrame();
// Redraws the lines that change.
void DrawStatus();
// Leaves an empty screen with the cursor shown, so that nothing of the
// status stays on the terminal, also where a narrow one wrapped its lines.
void ClearStatus();

}  // namespace modplay
