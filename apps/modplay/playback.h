// One song on the virtual PC: the player started on the chosen device, the
// song watched from its timer interrupt (so that it ends when it comes
// round, after a set time or a set count of interrupts), the keys read and
// the status shown while it plays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace modplay {

// How a song's playing ended.
enum class SongEnd : uint8_t {
  NotStarted,  // the player did not start (see startResult)
  Played,      // it came round as often as asked, or its time or count ran out
  Limit,       // the headless limit cut it
  Next,        // the user went on to the next file (n)
  Stopped,     // the user stopped the run (q, Esc)
  Interrupted, // Ctrl-C / Ctrl-Break
  OutputFailed,
};

struct Playback {
  // Given by main for each file.
  bool headless = true;
  bool soundOpened = false;  // set by the host before the program runs: live sound reaches the sound card
  // Results.
  std::optional<uint8_t> startResult;  // the player's, or 4 when no card answered
  SongEnd end = SongEnd::NotStarted;
  uint64_t interrupts = 0;             // timer interrupts the song played
  uint32_t passes = 0;                 // times it came round
};

extern Playback playback;

// A headless run stops after this much virtual time of one song, whatever
// it was asked for, unless --time asks for more.
constexpr uint64_t kHeadlessLimitSeconds = 30 * 60;

// Runs on the virtual PC: the DOS command line's first argument is the
// module's name.
void PlayEntry();

}  // namespace modplay
