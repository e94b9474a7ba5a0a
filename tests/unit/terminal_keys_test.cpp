/*
 * Feeds bytes in the forms terminals send for key presses to TerminalKeyDecoder and checks the PC
 * scan codes, characters and flags that come out. A table covers input decoded in one go; the
 * tests after it take sequences that are split, unfinished, too long or broken off. Feed appends
 * the keys it can settle and holds an unfinished escape sequence, which HasPending reports and
 * Flush turns into keys.
 */
#include "platform/host/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pc {
namespace {

// Comparing text instead of structs makes a failed check print both key lists readably: F5 becomes
// [3F 00], a capital Q [10 51 shift].
std::string Describe(const std::vector<KeyStroke>& keys) {
  std::string s;
  char buf[48];
  for (const KeyStroke& k : keys) {
    std::snprintf(buf, sizeof buf, "[%02X %02X%s%s]", k.scanCode, k.character, k.shift ? " shift" : "",
                  k.control ? " ctrl" : "");
    s += buf;
  }
  return s;
}

// A new decoder for each call, so no case inherits pending bytes. Nothing is flushed: an
// unfinished sequence at the end gives no key.
std::vector<KeyStroke> Decode(std::string_view bytes) {
  TerminalKeyDecoder decoder;
  std::vector<KeyStroke> keys;
  decoder.Feed(bytes, keys);
  return keys;
}

constexpr KeyStroke Key(uint8_t scan, uint8_t character, bool shift = false, bool control = false) {
  return KeyStroke{scan, character, shift, control};
}

struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<KeyStroke> keys;
};

const KeyStroke kUp = Key(0x48, 0), kDown = Key(0x50, 0), kLeft = Key(0x4B, 0), kRight = Key(0x4D, 0);
const KeyStroke kHome = Key(0x47, 0), kEnd = Key(0x4F, 0), kPgUp = Key(0x49, 0), kPgDn = Key(0x51, 0);
const KeyStroke kEscKey = Key(0x01, 0x1B), kEnter = Key(0x1C, 0x0D);
// F(1) is 3Bh and F(10) is 3Bh + 9 = 44h. The formula stops there, as F11 and F12 do not continue
// the run.
KeyStroke F(int n) { return Key(static_cast<uint8_t>(0x3B + n - 1), 0); }

TEST(TerminalKeyDecoder, DecodesTheTerminalFormsOfPcKeys) {
  // Of two Esc bytes the first counts as the key and the second still opens the arrow sequence.
  // Dropped input must not swallow what follows, hence the ordinary letter ending several of those
  // rows. The NUL row states its length because a string made from the bare literal would end at
  // the NUL.
  const std::vector<KeyCase> cases = {
      {"letter", "a", {Key(0x1E, 'a')}},
      {"capital", "Q", {Key(0x10, 'Q', true)}},
      {"digit", "7", {Key(0x08, '7')}},
      {"shifted digit", "!", {Key(0x02, '!', true)}},
      {"space", " ", {Key(0x39, ' ')}},
      {"backslash", "\\", {Key(0x2B, '\\')}},
      {"tilde", "~", {Key(0x29, '~', true)}},
      {"question mark", "?", {Key(0x35, '?', true)}},
      {"double quote", "\"", {Key(0x28, '"', true)}},
      {"enter CR", "\r", {kEnter}},
      {"enter LF", "\n", {kEnter}},
      {"tab", "\t", {Key(0x0F, 0x09)}},
      {"backspace DEL", "\x7f", {Key(0x0E, 0x08)}},
      {"backspace BS", "\x08", {Key(0x0E, 0x08)}},
      {"ctrl-c is ctrl-break", "\x03", {kCtrlBreakKey}},
      {"ctrl-a", "\x01", {Key(0x1E, 0x01, false, true)}},
      {"ctrl-z", "\x1a", {Key(0x2C, 0x1A, false, true)}},
      {"up CSI", "\x1b[A", {kUp}},
      {"up SS3", "\x1bOA", {kUp}},
      {"down", "\x1b[B", {kDown}},
      {"right SS3", "\x1bOC", {kRight}},
      {"left", "\x1b[D", {kLeft}},
      {"home CSI H", "\x1b[H", {kHome}},
      {"home SS3 H", "\x1bOH", {kHome}},
      {"home 1~", "\x1b[1~", {kHome}},
      {"home 7~", "\x1b[7~", {kHome}},
      {"end CSI F", "\x1b[F", {kEnd}},
      {"end 4~", "\x1b[4~", {kEnd}},
      {"end 8~", "\x1b[8~", {kEnd}},
      {"page up", "\x1b[5~", {kPgUp}},
      {"page down", "\x1b[6~", {kPgDn}},
      {"F1 SS3", "\x1bOP", {F(1)}},
      {"F4 SS3", "\x1bOS", {F(4)}},
      {"F1 VT", "\x1b[11~", {F(1)}},
      {"F5", "\x1b[15~", {F(5)}},
      {"F6", "\x1b[17~", {F(6)}},
      {"F8", "\x1b[19~", {F(8)}},
      {"F10", "\x1b[21~", {F(10)}},
      {"F1 linux", "\x1b[[A", {F(1)}},
      {"F5 linux", "\x1b[[E", {F(5)}},
      {"ctrl-up", "\x1b[1;5A", {Key(0x48, 0, false, true)}},
      {"shift-down", "\x1b[1;2B", {Key(0x50, 0, true, false)}},
      {"shift-F1", "\x1b[1;2P", {Key(0x3B, 0, true, false)}},
      {"esc esc", "\x1b\x1b[A", {kEscKey, kUp}},
      {"mixed run", "ab\x1b[Ac\r", {Key(0x1E, 'a'), Key(0x30, 'b'), kUp, Key(0x2E, 'c'), kEnter}},
      {"unknown tilde key dropped", "\x1b[99~x", {Key(0x2D, 'x')}},
      {"focus report dropped", "\x1b[I", {}},
      {"alt-x dropped", "\x1bxy", {Key(0x15, 'y')}},
      {"UTF-8 letter dropped", "\xc3\xa9z", {Key(0x2C, 'z')}},
      {"NUL dropped", std::string("\0q", 2), {Key(0x10, 'q')}},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(Describe(Decode(c.bytes)), Describe(c.keys)) << c.name;
  }
}

// The pieces join to ESC [ 1 5 ~, which is F5. No key may come out earlier, since other endings
// are still possible.
TEST(TerminalKeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
  TerminalKeyDecoder decoder;
  std::vector<KeyStroke> keys;
  decoder.Feed("\x1b", keys);
  decoder.Feed("[1", keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.HasPending());
  decoder.Feed("5~", keys);
  EXPECT_EQ(Describe(keys), Describe({F(5)}));
  EXPECT_FALSE(decoder.HasPending());
}

TEST(TerminalKeyDecoder, LoneEscapeIsEscOnFlush) {
  TerminalKeyDecoder decoder;
  std::vector<KeyStroke> keys;
  decoder.Feed("\x1b", keys);
  EXPECT_TRUE(keys.empty());
  // Feed cannot tell the Esc key from the start of a sequence; Flush is how the caller says that
  // nothing more is coming.
  decoder.Flush(keys);
  EXPECT_EQ(Describe(keys), Describe({kEscKey}));
  EXPECT_FALSE(decoder.HasPending());
  decoder.Flush(keys);  // nothing pending: nothing more
  EXPECT_EQ(keys.size(), 1u);
}

TEST(TerminalKeyDecoder, UnfinishedSequenceOnFlushIsEscThenItsCharacters) {
  TerminalKeyDecoder decoder;
  std::vector<KeyStroke> keys;
  decoder.Feed("\x1b[1;", keys);
  decoder.Flush(keys);
  EXPECT_EQ(Describe(keys), Describe({kEscKey, Key(0x1A, '['), Key(0x02, '1'), Key(0x27, ';')}));
}

TEST(TerminalKeyDecoder, OverlongSequenceIsDroppedNotKept) {
  TerminalKeyDecoder decoder;
  std::vector<KeyStroke> keys;
  // The decoder has to give up by itself, without a final byte or a Flush. Digits may come out as
  // keys, but no Esc.
  decoder.Feed("\x1b[" + std::string(200, '1'), keys);
  EXPECT_FALSE(decoder.HasPending());
  for (const KeyStroke& k : keys) EXPECT_NE(k.scanCode, 0x01) << "no Esc out of junk";
}

TEST(TerminalKeyDecoder, ControlByteInsideSequenceEndsItAndCounts) {
  // Unlike Flush, a control byte discards the sequence begun before it: only Enter comes out.
  EXPECT_EQ(Describe(Decode("\x1b[1\r")), Describe({kEnter}));
}

}  // namespace
}  // namespace pc
