// Keyboard controller, the BIOS keyboard interrupt and buffer, INT 16h and
// the named keys of the key scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/bios/bios_data.h"
#include "platform/hardware.h"
#include "platform/devices/keyboard.h"
#include "platform/bios/keys.h"
#include "platform/machine.h"

namespace {

using pc::KeyStroke;
using pc::Machine;

// Sends scan codes into the keyboard controller, lets virtual time carry them through the BIOS
// interrupt into the key buffer, and reads them back with INT 16h; other tests stop at the port,
// push words straight into the buffer or check the key tables. Bytes arrive only as the machine's
// time moves on, so a test advances it before looking. ReadKeyWord uses the waiting call: with an
// empty buffer it needs bytes on their way or a host, or it ends the program.
uint16_t ReadKeyWord() {
  pc::Registers r;
  r.ax = 0x0000;
  pc::CallInterrupt(0x16, r);
  return r.ax;
}

// One spacing more than the number of codes, so that the last byte has arrived and been handled
// before the caller looks.
void SendCodes(Machine& m, std::initializer_list<uint8_t> codes) {
  for (uint8_t c : codes) m.keyboard->SendScanCode(c);
  m.Advance(pc::kScanCodeSpacing * (codes.size() + 1));
}

TEST(KeyboardInterrupt, MakeCodesBecomeBufferWords) {
  // codes are the raw bytes, where a release is the press code with bit 7 set (0x1E, 0x9E). word
  // has the scan code in the high byte and the character in the low one, so Shift-a gives 0x1E41.
  // Some combinations get a code of their own in the high byte, such as 0x7800 for Alt-1, with no
  // character.
  struct Case {
    const char* what;
    std::vector<uint8_t> codes;
    uint16_t word;
  };
  const Case cases[] = {
      {"a", {0x1E, 0x9E}, 0x1E61},
      {"Shift-a", {0x2A, 0x1E, 0x9E, 0xAA}, 0x1E41},
      {"Caps Lock, a", {0x3A, 0xBA, 0x1E, 0x9E}, 0x1E41},
      {"Shift-1", {0x36, 0x02, 0x82, 0xB6}, 0x0221},
      {"Enter", {0x1C, 0x9C}, 0x1C0D},
      {"Esc", {0x01, 0x81}, 0x011B},
      {"Ctrl-C", {0x1D, 0x2E, 0xAE, 0x9D}, 0x2E03},
      {"Up", {0x48, 0xC8}, 0x4800},
      {"grey Up with fake shift", {0xE0, 0x2A, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0xAA}, 0x4800},
      {"PgDn", {0x51, 0xD1}, 0x5100},
      {"F1", {0x3B, 0xBB}, 0x3B00},
      {"F10", {0x44, 0xC4}, 0x4400},
      {"Shift-F1", {0x2A, 0x3B, 0xBB, 0xAA}, 0x5400},
      {"Alt-x", {0x38, 0x2D, 0xAD, 0xB8}, 0x2D00},
      {"Alt-1", {0x38, 0x02, 0x82, 0xB8}, 0x7800},
      {"Ctrl-F1", {0x1D, 0x3B, 0xBB, 0x9D}, 0x5E00},
      {"Ctrl-Left", {0x1D, 0x4B, 0xCB, 0x9D}, 0x7300},
      {"Ctrl-Enter", {0x1D, 0x1C, 0x9C, 0x9D}, 0x1C0A},
      {"Num Lock, keypad 8", {0x45, 0xC5, 0x48, 0xC8}, 0x4838},
  };
  for (const Case& c : cases) {
    // A new machine for each case, because Caps Lock and Num Lock stay on after their key is
    // released and would change the next case's words.
    Machine m;
    for (uint8_t code : c.codes) m.keyboard->SendScanCode(code);
    m.Advance(pc::kScanCodeSpacing * (c.codes.size() + 1));
    ASSERT_TRUE(m.bios->KeyAvailable()) << c.what;
    EXPECT_EQ(ReadKeyWord(), c.word) << c.what;
    EXPECT_FALSE(m.bios->KeyAvailable()) << c.what << ": one key only";
    // The low four bits are the two Shifts, Ctrl and Alt. The lock states lie above them, so the
    // Caps Lock case passes this check too.
    EXPECT_EQ(m.ReadByte(pc::kBdaKeyboardFlags) & 0x0F, 0) << c.what << ": modifiers released";
  }
}

TEST(KeyboardInterrupt, CtrlBreakEmptiesTheBufferAndLeavesZero) {
  Machine m;
  SendCodes(m, {0x1E, 0x9E, 0x30, 0xB0});  // "a", "b" typed ahead
  ASSERT_TRUE(m.bios->KeyAvailable());
  SendCodes(m, {0x1D, 0x46, 0xC6, 0x9D});
  EXPECT_TRUE(m.ReadByte(pc::kBdaBreakFlag) & 0x80);
  // The break leaves a zero word in the buffer, so this read returns at once instead of waiting.
  EXPECT_EQ(ReadKeyWord(), 0x0000);
  EXPECT_FALSE(m.bios->KeyAvailable()) << "the typed-ahead keys are gone";
}

TEST(KeyboardInterrupt, ScrollLockWithoutCtrlIsNoBreak) {
  Machine m;
  SendCodes(m, {0x46, 0xC6});
  EXPECT_FALSE(m.ReadByte(pc::kBdaBreakFlag) & 0x80);
  EXPECT_FALSE(m.bios->KeyAvailable());
  EXPECT_TRUE(m.ReadByte(pc::kBdaKeyboardFlags) & pc::kScrollLockOn);
}

TEST(KeyboardInterrupt, MaskedLineLeavesTheBufferAloneAndPollingSeesTheLatestByte) {
  Machine m;
  // 0x7A has bit 1 set, which masks the keyboard, and bit 0 clear, which leaves the timer running.
  pc::WritePort(0x21, 0x7A);  // keyboard line masked, as the show does
  m.keyboard->SendScanCode(0x1E);
  m.Advance(2);
  EXPECT_EQ(pc::ReadPort(0x60), 0x1E) << "the make code is there at once";
  m.keyboard->SendScanCode(0x9E);
  m.keyboard->SendScanCode(0x10);
  m.Advance(pc::kScanCodeSpacing);
  EXPECT_EQ(pc::ReadPort(0x60), 0x9E);
  m.Advance(pc::kScanCodeSpacing);
  EXPECT_EQ(pc::ReadPort(0x60), 0x10);
  m.Advance(pc::kPitInputHz / 10);
  EXPECT_EQ(pc::ReadPort(0x60), 0x10) << "the latest byte stays";
  EXPECT_FALSE(m.bios->KeyAvailable());
}

TEST(KeyboardController, BytesArriveOneSpacingApart) {
  Machine m;
  // Masks every line but the timer's. If the BIOS handler ran, it would read port 0x60 and clear
  // the full bit that is checked at the end.
  pc::WritePort(0x21, 0xFE);
  m.keyboard->SendScanCode(0x1E);
  m.keyboard->SendScanCode(0x9E);
  m.keyboard->SendScanCode(0x30);
  pc::Ticks sent = m.now;
  m.AdvanceTo(sent);
  EXPECT_EQ(m.keyboard->LatchedCode(), 0x1E);
  // One tick short of the spacing: the second byte must not replace the first early.
  m.AdvanceTo(sent + pc::kScanCodeSpacing - 1);
  EXPECT_EQ(m.keyboard->LatchedCode(), 0x1E);
  m.AdvanceTo(sent + pc::kScanCodeSpacing);
  EXPECT_EQ(m.keyboard->LatchedCode(), 0x9E);
  EXPECT_TRUE(m.keyboard->HasPendingCodes());
  m.AdvanceTo(sent + 2 * pc::kScanCodeSpacing);
  EXPECT_EQ(m.keyboard->LatchedCode(), 0x30);
  EXPECT_FALSE(m.keyboard->HasPendingCodes());
  EXPECT_EQ(pc::ReadPort(0x64) & 0x01, 0x01) << "output buffer full until read";
  pc::ReadPort(0x60);
  EXPECT_EQ(pc::ReadPort(0x64) & 0x01, 0x00);
}

TEST(KeyBuffer, HoldsFifteenKeysInOrder) {
  Machine m;
  // The ring has sixteen slots, but one stays unused because a tail that meets the head means an
  // empty buffer. Fifteen words fit, and the sixteenth is refused without harming those already
  // there.
  for (uint16_t i = 1; i <= 15; ++i) EXPECT_TRUE(m.bios->PushKey(i)) << i;
  EXPECT_FALSE(m.bios->PushKey(16)) << "the sixteenth word would meet the head";
  for (uint16_t i = 1; i <= 15; ++i) EXPECT_EQ(ReadKeyWord(), i);
  // Around the end of the ring again.
  for (uint16_t i = 20; i < 30; ++i) EXPECT_TRUE(m.bios->PushKey(i));
  for (uint16_t i = 20; i < 30; ++i) EXPECT_EQ(ReadKeyWord(), i);
}

TEST(Int16, PeekLeavesTheKeyAndSetsZeroWhenEmpty) {
  Machine m;
  pc::Registers r;
  r.ax = 0x0100;
  pc::CallInterrupt(0x16, r);
  EXPECT_TRUE(r.zero);
  m.bios->PushKey(0x1E61);
  // Loaded again because the call returns the key word in the same register.
  r.ax = 0x0100;
  pc::CallInterrupt(0x16, r);
  EXPECT_FALSE(r.zero);
  EXPECT_EQ(r.ax, 0x1E61);
  EXPECT_EQ(ReadKeyWord(), 0x1E61);
}

TEST(Int16, PeekLoopReachesAScheduledKey) {
  Machine m;
  // The loop below never advances the machine itself, so each peek has to let some virtual time
  // pass; otherwise the key half a second ahead would never arrive and the loop would not end.
  m.ScheduleAt(m.now + pc::kPitInputHz / 2, [&m] { pc::TypeKey(m, *pc::KeyFromName("Esc")); });
  pc::Registers r;
  do {
    r.ax = 0x0100;
    pc::CallInterrupt(0x16, r);
  } while (r.zero);
  EXPECT_EQ(r.ax, 0x011B);
}

TEST(Int16, WaitWithoutHostOrInputEndsTheProgram) {
  Machine m;
  // With an empty buffer, no host and nothing scheduled to type, the wait could never finish, so
  // it must leave by ProgramExit with code 125.
  try {
    ReadKeyWord();
    FAIL() << "the wait returned";
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.code, 125);
  }
}

// A host that types one key per wait, a little later in virtual time.
class TypingHost : public pc::Host {
 public:
  explicit TypingHost(std::string keys) : keys(std::move(keys)) {}
  // Types the next character and gives its bytes 50 ms to arrive. Once the keys run out, a wait
  // only passes time.
  void WaitForInput(Machine& m) override {
    ++waits;
    if (next < keys.size()) pc::TypeKey(m, *pc::KeyFromCharacter(keys[next++]));
    m.Advance(pc::kPitInputHz / 20);
  }
  std::string keys;
  size_t next = 0;
  int waits = 0;
};

TEST(Int16, WaitAsksTheHostAndTakesTheKeyThroughTheInterrupt) {
  Machine m;
  TypingHost host("hi");
  m.host = &host;
  pc::DisableInterrupts();  // the BIOS wait turns them on for itself
  EXPECT_EQ(ReadKeyWord(), 0x2368);
  EXPECT_EQ(ReadKeyWord(), 0x1769);
  EXPECT_EQ(host.waits, 2);
  EXPECT_FALSE(m.interruptsEnabled) << "the caller's flag comes back";
}

// A host that jumps far ahead, as a headless host jumps to the next step
// of its key script.
class JumpingHost : public pc::Host {
 public:
  // Ten seconds is far more than the 5 ms the test below allows, so a needless call shows up in
  // the clock as well as in waits.
  void WaitForInput(Machine& m) override {
    ++waits;
    m.Advance(10 * pc::kPitInputHz);
  }
  int waits = 0;
};

TEST(Int16, WaitTakesBytesStillInTheControllerBeforeAskingTheHost) {
  Machine m;
  JumpingHost host;
  m.host = &host;
  pc::TypeKey(m, *pc::KeyFromCharacter('x'));
  m.Advance(pc::TicksFromMilliseconds(50));
  pc::TypeKey(m, *pc::KeyFromCharacter('Y'));  // break of x, Shift, then Y: 3 ms of bytes
  // Reading x leaves the bytes for Y still on their way. The next read must let those arrive,
  // within 5 ms, rather than hand over to the host.
  EXPECT_EQ(ReadKeyWord(), 0x2D78);
  pc::Ticks before = m.now;
  EXPECT_EQ(ReadKeyWord(), 0x1559);
  EXPECT_LT(m.now - before, pc::TicksFromMilliseconds(5));
  EXPECT_EQ(host.waits, 0);
}

TEST(TimerTick, CountsTicksAndWrapsAtMidnight) {
  Machine m;
  m.Advance(pc::kPitInputHz);
  EXPECT_EQ(m.ReadWord(pc::kBdaTicks), 18) << "18.2 Hz";
  // The tick count is two words, low word first. Set to the last tick of the day, it needs one
  // more tick, 65536 timer inputs, to go back to 0 and set the midnight flag.
  m.WriteWord(pc::kBdaTicks, (pc::kTicksPerDay - 1) & 0xFFFF);
  m.WriteWord(pc::kBdaTicks + 2, (pc::kTicksPerDay - 1) >> 16);
  m.Advance(65536);
  EXPECT_EQ(m.ReadWord(pc::kBdaTicks), 0);
  EXPECT_EQ(m.ReadWord(pc::kBdaTicks + 2), 0);
  EXPECT_EQ(m.ReadByte(pc::kBdaMidnight), 1);
}

int userTicks = 0;
void CountUserTick() { ++userTicks; }

// The hook is called from the BIOS timer handler, so its count must match the 18 whole ticks in
// one second (1193182 / 65536 is about 18.2).
TEST(TimerTick, CallsTheUserTickHookOncePerTick) {
  Machine m;
  userTicks = 0;
  m.vectors[0x1C] = CountUserTick;
  m.Advance(pc::kPitInputHz);
  EXPECT_EQ(userTicks, 18);
  EXPECT_EQ(m.pic.InService(), 0) << "the BIOS handler ends with its EOI";
}

TEST(KeyNames, NamesGiveTheirKeys) {
  struct Case {
    const char* name;
    uint8_t scan;
    uint8_t character;
    bool control;
  };
  const Case cases[] = {
      {"Esc", 0x01, 0x1B, false},  {"Enter", 0x1C, 0x0D, false}, {"Up", 0x48, 0, false},
      {"Down", 0x50, 0, false},    {"Left", 0x4B, 0, false},     {"Right", 0x4D, 0, false},
      {"Home", 0x47, 0, false},    {"End", 0x4F, 0, false},      {"PgUp", 0x49, 0, false},
      {"PgDn", 0x51, 0, false},    {"F1", 0x3B, 0, false},       {"F10", 0x44, 0, false},
      {"Space", 0x39, ' ', false}, {"Tab", 0x0F, 0x09, false},   {"Backspace", 0x0E, 0x08, false},
      {"Ctrl-Break", 0x46, 0, true}, {"esc", 0x01, 0x1B, false}, {"pgdn", 0x51, 0, false},
  };
  for (const Case& c : cases) {
    auto k = pc::KeyFromName(c.name);
    ASSERT_TRUE(k) << c.name;
    EXPECT_EQ(k->scanCode, c.scan) << c.name;
    EXPECT_EQ(k->character, c.character) << c.name;
    EXPECT_EQ(k->control, c.control) << c.name;
    EXPECT_FALSE(k->shift) << c.name;
  }
  // A lone "x" is no key name; single characters go through KeyFromCharacter. "F01" fails although
  // "F1" is a name.
  for (const char* bad : {"", "F0", "F11", "F01", "Escape", "Ctrl", "x"}) EXPECT_FALSE(pc::KeyFromName(bad)) << bad;
}

TEST(KeyNames, CharactersOfTheUsLayout) {
  // scan is the physical key, so a and A share 0x1E and differ only in shift, as 1 and ! share
  // 0x02.
  struct Case {
    char c;
    uint8_t scan;
    bool shift;
  };
  for (Case c : {Case{'a', 0x1E, false}, Case{'A', 0x1E, true}, Case{'1', 0x02, false}, Case{'!', 0x02, true},
                 Case{';', 0x27, false}, Case{':', 0x27, true}, Case{' ', 0x39, false}, Case{'~', 0x29, true},
                 Case{'/', 0x35, false}, Case{'?', 0x35, true}, Case{'*', 0x09, true}}) {
    auto k = pc::KeyFromCharacter(c.c);
    ASSERT_TRUE(k) << c.c;
    EXPECT_EQ(k->scanCode, c.scan) << c.c;
    EXPECT_EQ(k->shift, c.shift) << c.c;
    EXPECT_EQ(k->character, static_cast<uint8_t>(c.c));
  }
  // Enter and Tab do produce '\r' and '\t', but they are reached by name, not by character.
  for (char bad : {'\r', '\t', '\x7F', '\0'}) EXPECT_FALSE(pc::KeyFromCharacter(bad)) << int(bad);
}

TEST(TypeKey, EveryTypedCharacterComesBackFromTheBios) {
  Machine m;
  TypingHost host("");
  m.host = &host;
  // 50 ms apart, shorter than a key's hold: the Shift of "H" must not
  // reach the "e" typed while "H" is still down.
  const std::string text = "Hello, World! {1+2=3} ~`|\\\"'<>?";
  for (char c : text) {
    pc::TypeKey(m, *pc::KeyFromCharacter(c));
    m.Advance(pc::kPitInputHz / 20);
    EXPECT_EQ(ReadKeyWord() & 0xFF, static_cast<uint8_t>(c)) << c;
  }
  // The last key is still held here. The wait covers its hold time and the release bytes after it,
  // so no modifier may remain set.
  m.Advance(pc::kKeyHoldTicks + 4 * pc::kScanCodeSpacing);
  EXPECT_EQ(m.ReadByte(pc::kBdaKeyboardFlags) & 0x0F, 0);
}

TEST(TypeKey, ModifiersAroundTheKeyAndReleaseAfterHold) {
  Machine m;
  pc::WritePort(0x21, 0xFE);  // keep the interrupt away: watch the port only
  KeyStroke k = *pc::KeyFromCharacter('A');
  k.control = true;
  pc::TypeKey(m, k, 1000);
  std::vector<uint8_t> seen;
  // Samples the latch once per spacing, the first time without advancing because the first byte is
  // there at once. Repeated values are skipped, so the 1000-tick hold adds nothing to the list.
  // Ctrl and Shift go down before the key and come up after it in reverse order.
  for (int i = 0; i < 10; ++i) {
    m.Advance(i == 0 ? 0 : pc::kScanCodeSpacing);
    if (seen.empty() || seen.back() != m.keyboard->LatchedCode()) seen.push_back(m.keyboard->LatchedCode());
  }
  EXPECT_EQ(seen, (std::vector<uint8_t>{0x1D, 0x2A, 0x1E, 0x9E, 0xAA, 0x9D}));
}

}  // namespace
