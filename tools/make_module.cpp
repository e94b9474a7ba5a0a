// Composes the show's music: a four-channel module of exactly 46,332
// bytes ("M.K.", 14 patterns, song length 14, sample data from byte 15420).
// Usage: make_module OUT.mod
//
// The samples are synthesised here, the score is written out below as
// note lists. Channel 1 carries the melody (or the bell), 2 the bass, 3 the
// drums, 4 the arpeggios and pads. The song is in A minor at speed 6
// (about 125 beats a minute, 16 rows a bar, 4 bars a pattern).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kModuleSize = 46332;
constexpr int kPatternCount = 14;
constexpr int kSongLength = 14;
constexpr size_t kHeaderSize = 1084;
constexpr size_t kPatternBytes = 1024;
constexpr size_t kSampleDataSize = kModuleSize - kHeaderSize - kPatternCount * kPatternBytes;  // 30,912
constexpr double kPi = 3.14159265358979323846;
constexpr double kDrumRate = 8363.0;  // bytes a second at period 428, where drums are played

// --- instruments --------------------------------------------------------------
enum Instrument : int { kLead = 1, kBass = 2, kKick = 3, kSnare = 4, kUnused = 5, kHat = 6, kPad = 7, kPluck = 8, kBell = 9, kCrash = 10 };

struct Sample {
  const char* name;
  std::vector<int8_t> data;
  int volume;
  size_t loopStart = 0;   // bytes, even
  size_t loopLength = 0;  // bytes, even; 0 = no loop
};

uint32_t noiseState = 0x1234567u;
double WhiteNoise() {
  noiseState ^= noiseState << 13;
  noiseState ^= noiseState >> 17;
  noiseState ^= noiseState << 5;
  return (noiseState & 0xFFFF) / 32767.5 - 1.0;
}

// Scales to the full 8-bit range: the mixer's quantisation noise is then
// as far below the music as it can be.
std::vector<int8_t> Normalise(const std::vector<double>& v) {
  // The negative side reaches -128 and the positive 127, whichever limits.
  double high = 1e-9, low = 1e-9;
  for (double x : v) {
    high = std::max(high, x);
    low = std::max(low, -x);
  }
  double scale = std::min(127.0 / high, 128.0 / low);
  std::vector<int8_t> out;
  for (double x : v) out.push_back(static_cast<int8_t>(std::clamp(std::lround(x * scale), -128L, 127L)));
  return out;
}

// The lead: a saw with a softened square on a 32-byte cycle, bright in
// the 16 cycles of the attack and mellower in the loop. Under it runs a
// quieter copy 65 cycles to the 64 of the loop's 2048 bytes: it drifts
// against the main voice once a loop, a slow chorus instead of a static
// tone, and both are whole cycles over the loop, so it has no seam.
constexpr size_t kLeadCycle = 32;
constexpr size_t kLeadAttack = 16 * kLeadCycle;
constexpr size_t kLeadLoop = 64 * kLeadCycle;
double LeadWave(double ph, double brightness) {
  double saw = 0, sq = 0;
  for (int h = 1; h <= 9; ++h) {
    double amp = 1.0 / h * (h <= 3 ? 1.0 : brightness * 0.8 + 0.2);
    saw += amp * std::sin(2 * kPi * h * ph);
    if (h % 2) sq += amp * std::sin(2 * kPi * h * ph);
  }
  return 0.55 * saw + 0.45 * sq;
}
std::vector<int8_t> LeadSample() {
  std::vector<double> v;
  for (size_t i = 0; i < kLeadAttack + kLeadLoop; ++i) {
    double c = std::min(static_cast<double>(i / kLeadCycle), 16.0);
    double brightness = 1.0 - 0.75 * c / 16.0;
    double ph = static_cast<double>(i % kLeadCycle) / kLeadCycle;
    double drift = std::fmod(static_cast<double>(i) * 65.0 / kLeadLoop, 1.0);
    v.push_back(LeadWave(ph, brightness) + 0.3 * LeadWave(drift, 0.25));
  }
  return Normalise(v);
}

std::vector<int8_t> BassSample() {
  const int cycle = 64, cycles = 8;
  std::vector<double> v;
  for (int c = 0; c < cycles; ++c) {
    double bite = std::exp(-c / 2.0);
    for (int i = 0; i < cycle; ++i) {
      double ph = static_cast<double>(i) / cycle;
      double s = std::sin(2 * kPi * ph) + 0.45 * std::sin(4 * kPi * ph) + (0.25 + 0.3 * bite) * std::sin(6 * kPi * ph) +
                 0.25 * bite * std::sin(8 * kPi * ph);
      v.push_back(s);
    }
  }
  return Normalise(v);
}

// A falling sine with a short noise click: the click carries the beat on
// the speaker, the body below 100 Hz on a card.
std::vector<int8_t> KickSample() {
  std::vector<double> v;
  double phase = 0;
  for (int i = 0; i < 2000; ++i) {
    double t = i / kDrumRate;
    double f = 50 + 150 * std::exp(-t * 28);
    phase += 2 * kPi * f / kDrumRate;
    double click = i < 60 ? WhiteNoise() * (1.0 - i / 60.0) * 0.5 : 0;
    v.push_back(std::sin(phase) * std::exp(-t * 7.5) + click);
  }
  return Normalise(v);
}

std::vector<int8_t> SnareSample() {
  std::vector<double> v;
  double phase = 0, low = 0;
  for (int i = 0; i < 2400; ++i) {
    double t = i / kDrumRate;
    phase += 2 * kPi * 185 / kDrumRate;
    double n = WhiteNoise();
    low += 0.5 * (n - low);
    v.push_back(0.55 * std::sin(phase) * std::exp(-t * 28) + (n - 0.4 * low) * std::exp(-t * 11));
  }
  return Normalise(v);
}

std::vector<int8_t> HatSample() {
  std::vector<double> v;
  double prev = 0;
  for (int i = 0; i < 700; ++i) {
    double n = WhiteNoise();
    v.push_back((n - prev) * std::exp(-i / kDrumRate * 38));
    prev = n;
  }
  return Normalise(v);
}

// Two saws 64 and 65 cycles to the 4096-byte loop: a slow, seamless chorus.
std::vector<int8_t> PadSample() {
  std::vector<double> v;
  const int length = 4096;
  for (int i = 0; i < length; ++i) {
    double s = 0;
    for (int k : {64, 65}) {
      double ph = static_cast<double>(i) * k / length;
      for (int h = 1; h <= 6; ++h) s += std::sin(2 * kPi * h * ph) / (h * 1.3);
    }
    s += 0.6 * std::sin(2 * kPi * 128.0 * i / length);  // the octave, for shimmer
    v.push_back(s);
  }
  return Normalise(v);
}

// A plucked string: a burst through a 64-byte delay line that loses its
// highs, so the note is bright at first and mellows as it dies. Its cycle
// is twice the lead's, so the arpeggios sound an octave below the melody.
std::vector<int8_t> PluckSample() {
  const int cycle = 64;
  std::vector<double> line(cycle);
  for (int k = 0; k < cycle; ++k) line[k] = WhiteNoise() * 0.5 + 0.5 * (k < cycle / 2 ? 1 : -1);
  std::vector<double> v;
  for (int i = 0; i < 2400; ++i) {
    int k = i % cycle;
    double out = line[k];
    line[k] = 0.997 * 0.5 * (line[k] + line[(k + 1) % cycle]);
    v.push_back(out);
  }
  return Normalise(v);
}

// A bell from two-operator frequency modulation at a 32-byte carrier. The
// modulator runs 3.5 times the carrier, so 64 bytes hold whole cycles of
// both: the last 64 bytes loop with the index and the level they reached,
// and the score lets each note ring out with a volume slide.
constexpr size_t kBellLength = 2048;
constexpr size_t kBellLoop = 64;
std::vector<int8_t> BellSample() {
  std::vector<double> v;
  const double frozen = static_cast<double>(kBellLength - kBellLoop);
  for (size_t i = 0; i < kBellLength; ++i) {
    double t = static_cast<double>(i);
    double e = std::min(t, frozen);
    double index = 0.5 + 2.2 * std::exp(-e / 500.0);
    double level = 0.45 + 0.55 * std::exp(-e / 400.0);
    double carrier = 2 * kPi * t / 32.0;
    double modulator = 2 * kPi * t * 3.5 / 32.0;
    v.push_back(std::sin(carrier + index * std::sin(modulator)) * level);
  }
  return Normalise(v);
}

std::vector<int8_t> CrashSample(size_t length) {
  std::vector<double> v;
  double a = 0, b = 0;
  for (size_t i = 0; i < length; ++i) {
    double n = WhiteNoise();
    a = 0.6 * a + 0.4 * n;
    b = n - a;  // the upper band
    double t = static_cast<double>(i) / kDrumRate;
    v.push_back((0.8 * b + 0.3 * a) * std::exp(-t * 1.6) * std::min(1.0, i / 30.0));
  }
  return Normalise(v);
}

// --- notes and cells -------------------------------------------------------------
// Periods of three octaves, C-1 (856) to B-3 (113).
const int kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                          428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                          214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

int Period(const std::string& note) {
  static const std::map<std::string, int> kNames = {{"C-", 0}, {"C#", 1}, {"D-", 2}, {"D#", 3}, {"E-", 4}, {"F-", 5},
                                                    {"F#", 6}, {"G-", 7}, {"G#", 8}, {"A-", 9}, {"A#", 10}, {"B-", 11}};
  auto it = kNames.find(note.substr(0, 2));
  int octave = note.size() == 3 ? note[2] - '1' : -1;
  if (it == kNames.end() || octave < 0 || octave > 2) {
    std::fprintf(stderr, "make_module: bad note %s\n", note.c_str());
    std::exit(1);
  }
  return kPeriods[octave * 12 + it->second];
}

struct Cell {
  int period = 0;
  int instrument = 0;
  int effect = 0;
  int param = 0;
};

struct Pattern {
  Cell cells[64][4];
};

std::array<Pattern, kPatternCount> patterns;

void Note(int p, int row, int channel, const std::string& note, int instrument, int effect = 0, int param = 0) {
  Cell& c = patterns[p].cells[row][channel];
  c.period = note.empty() ? 0 : Period(note);
  c.instrument = instrument;
  c.effect = effect;
  c.param = param;
}

void Effect(int p, int row, int channel, int effect, int param) {
  patterns[p].cells[row][channel].effect = effect;
  patterns[p].cells[row][channel].param = param;
}

// A per-tick effect lasts only as long as the rows that carry it: every
// row of the range gets it, unless a cell there has an effect of its own.
void EffectRows(int p, int firstRow, int lastRow, int channel, int effect, int param) {
  for (int row = firstRow; row <= lastRow; ++row) {
    Cell& c = patterns[p].cells[row][channel];
    if (c.effect == 0 && c.param == 0) Effect(p, row, channel, effect, param);
  }
}

// A line of "NOTE:rows" tokens from `row`: "E-3:4" plays E-3 for four rows,
// "---:2" is two rows of silence (a volume of 0), "...:2" holds. With a
// `fade`, the rows after each note's first carry a volume slide down by
// that much a tick, so a looped sound dies away like a struck one.
void Line(int p, int channel, int row, const std::string& tokens, int instrument, int volume = -1, int fade = 0) {
  std::istringstream in(tokens);
  std::string t;
  while (in >> t) {
    std::string note = t.substr(0, 3);
    int length = std::stoi(t.substr(4));
    if (row >= 64) break;
    if (note == "---") Effect(p, row, channel, 0xC, 0);
    else if (note != "...") {
      Note(p, row, channel, note, instrument);
      if (volume >= 0) Effect(p, row, channel, 0xC, volume);
    }
    if (fade > 0 && note != "---") EffectRows(p, row + 1, std::min(row + length, 64) - 1, channel, 0xA, fade);
    row += length;
  }
}

// Chords by name: root (bass octave), and the arpeggio notes.
struct Chord {
  const char* bassRoot;
  const char* bassFifth;
  const char* bassHigh;
  std::array<const char*, 4> tones;  // root, third, fifth, octave
};
const std::map<std::string, Chord> kChords = {
    {"Am", {"A-1", "E-1", "A-2", {"A-2", "C-3", "E-3", "A-3"}}},
    {"F", {"F-1", "C-2", "F-2", {"F-2", "A-2", "C-3", "F-3"}}},
    {"C", {"C-2", "G-1", "C-3", {"C-3", "E-3", "G-3", "C-3"}}},
    {"G", {"G-1", "D-2", "G-2", {"G-2", "B-2", "D-3", "G-3"}}},
    {"Dm", {"D-1", "A-1", "D-2", {"D-2", "F-2", "A-2", "D-3"}}},
    {"E", {"E-1", "B-1", "E-2", {"E-2", "G#2", "B-2", "E-3"}}},
    {"Em", {"E-1", "B-1", "E-2", {"E-2", "G-2", "B-2", "E-3"}}},
};

enum class BassStyle { None, Roots, Drive, Walk };
enum class DrumStyle { None, HatsOnly, Basic, Full, Build, Half };
enum class ArpStyle { None, Pad, Arp, ArpFast };

void Bass(int p, const std::vector<std::string>& chords, BassStyle style) {
  for (int bar = 0; bar < 4; ++bar) {
    const Chord& c = kChords.at(chords[bar]);
    int r = bar * 16;
    switch (style) {
      case BassStyle::None: break;
      case BassStyle::Roots:
        Note(p, r, 1, c.bassRoot, kBass);
        Note(p, r + 10, 1, c.bassRoot, kBass);
        break;
      case BassStyle::Drive:
        for (int k = 0; k < 16; k += 2) Note(p, r + k, 1, (k == 6 || k == 14) ? c.bassHigh : c.bassRoot, kBass);
        Note(p, r + 12, 1, c.bassFifth, kBass);
        break;
      case BassStyle::Walk:
        Note(p, r, 1, c.bassRoot, kBass);
        Note(p, r + 4, 1, c.bassHigh, kBass);
        Note(p, r + 6, 1, c.bassRoot, kBass);
        Note(p, r + 8, 1, c.bassFifth, kBass);
        Note(p, r + 12, 1, c.bassRoot, kBass);
        Note(p, r + 14, 1, c.bassHigh, kBass);
        break;
    }
  }
}

// The hi-hat an octave above the other drums: twice as bright and half as
// long, a tick rather than a hiss next to the snare's noise.
const char* const kHatNote = "C-3";

// `level` (0..64) scales the drums' volumes, for the quieter sections.
void Drums(int p, DrumStyle style, bool fillAtEnd, int level = 64) {
  auto hit = [&](int row, int instrument, int volume) {
    Note(p, row, 2, instrument == kHat ? kHatNote : "C-2", instrument);
    if (level < 64 || volume < 64) Effect(p, row, 2, 0xC, volume * level / 64);
  };
  const int kick = 64, snare = 56, hat = 32;
  for (int bar = 0; bar < 4; ++bar) {
    int r = bar * 16;
    switch (style) {
      case DrumStyle::None: break;
      case DrumStyle::HatsOnly:
        for (int k = 0; k < 16; k += 4) hit(r + k + 2, kHat, hat);
        break;
      case DrumStyle::Half:
        hit(r, kKick, kick);
        hit(r + 8, kSnare, snare);
        for (int k : {4, 12, 14}) hit(r + k, kHat, k == 14 ? hat / 2 : hat);
        break;
      case DrumStyle::Basic:
      case DrumStyle::Full:
        hit(r, kKick, kick);
        hit(r + 4, kSnare, snare);
        hit(r + 8, kKick, kick);
        hit(r + 12, kSnare, snare);
        for (int k : {2, 6, 10, 14}) hit(r + k, kHat, hat);
        if (style == DrumStyle::Full) {
          hit(r + 7, kHat, hat / 2);
          hit(r + 10, kKick, kick * 3 / 4);
          hit(r + 15, kHat, hat * 2 / 3);
        }
        break;
      case DrumStyle::Build:
        // Snares closing in: quarters, eighths, then sixteenths rising in volume.
        for (int k = 0; k < 16; ++k) {
          int step = bar < 2 ? 4 : bar == 2 ? 2 : 1;
          if (k % step == 0) {
            bool kickHere = k == 0 || (bar < 2 && k == 8);
            hit(r + k, kickHere ? kKick : kSnare, kickHere ? kick : 20 + bar * 10 + k);
          }
        }
        break;
    }
  }
  if (fillAtEnd) {
    for (int k = 56; k < 64; ++k) {
      Note(p, k, 2, k % 2 ? "D-2" : "C-2", kSnare);
      Effect(p, k, 2, 0xC, (30 + (k - 56) * 4) * level / 64);
    }
  }
}

void Harmony(int p, const std::vector<std::string>& chords, ArpStyle style) {
  for (int bar = 0; bar < 4; ++bar) {
    const Chord& c = kChords.at(chords[bar]);
    int r = bar * 16;
    switch (style) {
      case ArpStyle::None: break;
      case ArpStyle::Pad:
        Note(p, r, 3, c.tones[0], kPad);
        Note(p, r + 8, 3, c.tones[1], kPad);
        EffectRows(p, r + 11, r + 15, 3, 0xA, 0x01);  // a slow fade before the next chord
        break;
      case ArpStyle::Arp: {
        static const int kOrder[8] = {0, 1, 2, 3, 2, 1, 0, 1};
        for (int k = 0; k < 8; ++k) Note(p, r + k * 2, 3, c.tones[kOrder[k]], kPluck);
        break;
      }
      case ArpStyle::ArpFast: {
        static const int kOrder[16] = {0, 1, 2, 3, 2, 1, 2, 3, 0, 1, 2, 3, 2, 3, 2, 1};
        for (int k = 0; k < 16; ++k) Note(p, r + k, 3, c.tones[kOrder[k]], kPluck);
        break;
      }
    }
  }
}

// --- the score -------------------------------------------------------------------
// The hook is the 3-3-2 figure that opens theme A (A C E, then D C): the
// intro's bell states it slowly, the themes and the breakdown come back to
// it, the chorus answers with long notes high up.
const std::vector<std::string> kVerse = {"Am", "F", "C", "G"};
const std::vector<std::string> kVerseTurn = {"Am", "F", "C", "E"};
const std::vector<std::string> kChorus = {"F", "G", "C", "Am"};
const std::vector<std::string> kChorusEnd = {"Dm", "G", "E", "Am"};
const std::vector<std::string> kBuildChords = {"Dm", "F", "G", "E"};
const std::vector<std::string> kBridgeChords = {"F", "G", "Dm", "E"};

const char* kThemeA = "A-2:3 C-3:3 E-3:2 D-3:4 C-3:4  A-2:3 C-3:3 F-3:2 E-3:4 C-3:4  "
                      "G-2:3 C-3:3 E-3:2 G-3:4 E-3:4  D-3:3 E-3:3 D-3:2 B-2:4 G-2:4";
const char* kThemeA2 = "A-2:3 C-3:3 E-3:2 A-3:4 G-3:4  F-3:3 E-3:3 C-3:2 A-2:4 C-3:4  "
                       "G-2:3 C-3:3 E-3:2 G-3:3 F-3:3 E-3:2  D-3:3 C-3:3 B-2:2 G#2:8";
const char* kThemeB = "A-3:6 G-3:2 F-3:4 C-3:4  G-3:6 F-3:2 D-3:4 B-2:4  "
                      "E-3:6 F-3:2 G-3:4 E-3:4  A-2:4 C-3:4 E-3:8";
const char* kThemeB2 = "A-3:6 G-3:2 F-3:4 D-3:4  G-3:6 F-3:2 D-3:4 B-2:4  "
                       "E-3:6 F-3:2 G#3:8  A-3:12 ---:4";
// The variation takes the hook apart into running eighths.
const char* kVariation = "A-2:2 C-3:2 E-3:2 A-3:2 G-3:2 E-3:2 D-3:2 C-3:2  A-2:2 C-3:2 F-3:2 A-3:2 G-3:2 F-3:2 E-3:2 C-3:2  "
                         "G-2:2 C-3:2 E-3:2 G-3:2 A-3:2 G-3:2 E-3:2 C-3:2  D-3:2 G-3:2 B-2:2 D-3:2 G-2:4 B-2:4";
const char* kVariation2 = "E-3:2 A-3:2 G-3:2 E-3:2 D-3:4 C-3:4  C-3:2 F-3:2 E-3:2 C-3:2 A-2:8  "
                          "C-3:2 E-3:2 G-3:2 C-3:2 B-2:4 G-2:4  G#2:4 B-2:4 D-3:4 E-3:4";
// The hook at half speed on the bell, each note left to ring.
const char* kBellHook = "A-2:6 C-3:6 E-3:4  D-3:8 C-3:8  G-2:6 C-3:6 E-3:4  G-3:8 D-3:8";
const char* kBellHook2 = "A-2:6 C-3:6 E-3:4  A-3:8 F-3:8  G-3:6 E-3:6 C-3:4  B-2:8 D-3:8";
// The bridge calms down and comes to rest on the dominant, so that the
// intro's A minor is its answer.
const char* kBridge = "C-3:4 F-3:4 A-3:8  B-3:4 A-3:2 G-3:2 D-3:8  F-3:4 E-3:2 D-3:2 A-2:8  B-2:8 G#2:8";

constexpr int kEchoVolume = 26;

void Compose() {
  // 0 intro: pad and bell stating the hook, bass roots, hats creeping in.
  // The pad and the bass swell bar by bar, so the band's entry is a step up.
  Harmony(0, kVerse, ArpStyle::Pad);
  Line(0, 0, 0, kBellHook, kBell, 36, 1);
  Bass(0, kVerse, BassStyle::Roots);
  for (int bar = 0; bar < 4; ++bar) {
    for (int k : {0, 8}) Effect(0, bar * 16 + k, 3, 0xC, 16 + bar * 4 + k / 2);
    Effect(0, bar * 16, 1, 0xC, 40 + bar * 6);
    Effect(0, bar * 16 + 10, 1, 0xC, 40 + bar * 6);
  }
  for (int k = 32; k < 64; k += 4) {
    Note(0, k + 2, 2, kHatNote, kHat);
    Effect(0, k + 2, 2, 0xC, 12 + (k - 32) / 2);
  }
  Effect(0, 0, 2, 0xF, 6);  // speed 6 from the first row, on the drums' channel, free there
  // 1, 2: theme A over the verse, full band.
  Line(1, 0, 0, kThemeA, kLead);
  Bass(1, kVerse, BassStyle::Drive);
  Drums(1, DrumStyle::Basic, false, 56);
  Harmony(1, kVerse, ArpStyle::Arp);
  Note(1, 0, 3, "A-2", kCrash);
  Line(2, 0, 0, kThemeA2, kLead);
  Bass(2, kVerseTurn, BassStyle::Drive);
  Drums(2, DrumStyle::Basic, true, 56);
  Harmony(2, kVerseTurn, ArpStyle::Arp);
  // 3, 4: theme B, the chorus.
  Line(3, 0, 0, kThemeB, kLead, 56);
  Bass(3, kChorus, BassStyle::Walk);
  Drums(3, DrumStyle::Full, false, 60);
  Harmony(3, kChorus, ArpStyle::Pad);
  Note(3, 0, 3, "A-2", kCrash);
  Line(4, 0, 0, kThemeB2, kLead, 56);
  Bass(4, kChorusEnd, BassStyle::Walk);
  Drums(4, DrumStyle::Full, true, 60);
  Harmony(4, kChorusEnd, ArpStyle::Pad);
  // 5, 6: the variation, with fast arpeggios.
  Line(5, 0, 0, kVariation, kLead, 44);
  Bass(5, kVerse, BassStyle::Drive);
  Drums(5, DrumStyle::Full, false, 56);
  Harmony(5, kVerse, ArpStyle::ArpFast);
  Line(6, 0, 0, kVariation2, kLead, 44);
  Bass(6, kVerseTurn, BassStyle::Drive);
  Drums(6, DrumStyle::Full, false, 56);
  Harmony(6, kVerseTurn, ArpStyle::ArpFast);
  // 7: breakdown: half-time drums, bass roots, the hook on the bell.
  Bass(7, kVerse, BassStyle::Roots);
  Drums(7, DrumStyle::Half, false, 44);
  Line(7, 0, 0, kBellHook2, kBell, 48, 1);
  Harmony(7, kVerse, ArpStyle::Pad);
  // 8: the build: snares closing in, the lead sliding up to the chorus.
  Bass(8, kBuildChords, BassStyle::Drive);
  Drums(8, DrumStyle::Build, false);
  Harmony(8, kBuildChords, ArpStyle::Arp);
  Note(8, 0, 0, "A-2", kLead);
  EffectRows(8, 8, 31, 0, 0x1, 1);
  Note(8, 32, 0, "E-3", kLead);
  EffectRows(8, 40, 63, 0, 0x1, 1);
  // 9, 10: the chorus at its fullest.
  Line(9, 0, 0, kThemeB, kLead, 64);
  Bass(9, kChorus, BassStyle::Drive);
  Drums(9, DrumStyle::Full, false);
  Harmony(9, kChorus, ArpStyle::ArpFast);
  Note(9, 0, 3, "A-2", kCrash);
  Line(10, 0, 0, kThemeB2, kLead, 64);
  Bass(10, kChorusEnd, BassStyle::Drive);
  Drums(10, DrumStyle::Full, true);
  Harmony(10, kChorusEnd, ArpStyle::Arp);
  // 11, 12: theme A again, the bell echoing the lead two rows behind it
  // in place of the arpeggios. (The echo of the last two rows is cut off by
  // the pattern's end.)
  Line(11, 0, 0, kThemeA, kLead, 58);
  Bass(11, kVerse, BassStyle::Walk);
  Drums(11, DrumStyle::Full, false);
  Line(11, 3, 2, kThemeA, kBell, kEchoVolume, 1);
  Note(11, 0, 3, "A-2", kCrash);
  Line(12, 0, 0, kThemeA2, kLead, 58);
  Bass(12, kVerseTurn, BassStyle::Walk);
  Drums(12, DrumStyle::Full, true);
  Line(12, 3, 2, kThemeA2, kBell, kEchoVolume, 1);
  // 13: the bridge, heard between two repeats: it turns back toward the
  // intro on the dominant, thinning out as it goes.
  Line(13, 0, 0, kBridge, kLead, 48);
  Bass(13, kBridgeChords, BassStyle::Roots);
  Drums(13, DrumStyle::Half, false, 48);
  Harmony(13, kBridgeChords, ArpStyle::Arp);
  EffectRows(13, 52, 63, 0, 0xA, 0x01);
}

// The chorus's close (pattern 10) comes twice: after the build and once
// more at the end, before the bridge.
const int kOrder[kSongLength + 1] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 10, 13};

void PutBig16(std::vector<uint8_t>& m, size_t at, size_t value) {
  m[at] = static_cast<uint8_t>(value >> 8);
  m[at + 1] = static_cast<uint8_t>(value & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_module OUT.mod\n");
    return 2;
  }
  std::vector<Sample> samples = {
      {"lead", LeadSample(), 50, kLeadAttack, kLeadLoop},
      {"bass", BassSample(), 64, 448, 64},
      {"kick", KickSample(), 64},
      {"snare", SnareSample(), 56},
      {"", {}, 0},
      {"hihat", HatSample(), 32},
      {"pad", PadSample(), 30, 0, 4096},
      {"pluck", PluckSample(), 40},
      {"bell", BellSample(), 48, kBellLength - kBellLoop, kBellLoop},
  };
  size_t used = 0;
  for (const Sample& s : samples) used += s.data.size();
  samples.push_back({"crash", CrashSample(kSampleDataSize - used), 34});

  Compose();

  std::vector<uint8_t> m(kModuleSize, 0);
  const char* title = "murkeld";
  std::copy(title, title + 7, m.begin());
  for (size_t k = 0; k < samples.size(); ++k) {
    const Sample& s = samples[k];
    size_t record = 20 + 30 * k;
    std::copy(s.name, s.name + std::strlen(s.name), m.begin() + static_cast<long>(record));
    PutBig16(m, record + 22, s.data.size() / 2);
    m[record + 25] = static_cast<uint8_t>(s.volume);
    PutBig16(m, record + 26, s.loopLength ? s.loopStart / 2 : 0);
    PutBig16(m, record + 28, s.loopLength ? s.loopLength / 2 : 1);
  }
  m[950] = kSongLength;
  m[951] = 127;
  for (int i = 0; i <= kSongLength; ++i) m[952 + i] = static_cast<uint8_t>(kOrder[i]);
  std::copy_n("M.K.", 4, m.begin() + 1080);
  for (int p = 0; p < kPatternCount; ++p)
    for (int row = 0; row < 64; ++row)
      for (int ch = 0; ch < 4; ++ch) {
        const Cell& c = patterns[p].cells[row][ch];
        size_t at = kHeaderSize + p * kPatternBytes + row * 16 + ch * 4;
        m[at] = static_cast<uint8_t>((c.instrument & 0xF0) | (c.period >> 8));
        m[at + 1] = static_cast<uint8_t>(c.period & 0xFF);
        m[at + 2] = static_cast<uint8_t>(((c.instrument & 0x0F) << 4) | c.effect);
        m[at + 3] = static_cast<uint8_t>(c.param);
      }
  size_t at = kHeaderSize + kPatternCount * kPatternBytes;
  for (const Sample& s : samples) {
    std::copy(s.data.begin(), s.data.end(), reinterpret_cast<int8_t*>(m.data() + at));
    at += s.data.size();
  }
  if (at != kModuleSize) {
    std::fprintf(stderr, "make_module: the module came out %zu bytes, not %zu\n", at, kModuleSize);
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(m.data()), static_cast<std::streamsize>(m.size()));
  if (!out) {
    std::fprintf(stderr, "make_module: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
