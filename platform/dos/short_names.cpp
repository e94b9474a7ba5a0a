#include "platform/dos/short_names.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <string_view>

#include "platform/dos/dos.h"

namespace pc {

namespace {

constexpr size_t kBaseLength = 8;
constexpr size_t kExtensionLength = 3;
// No directory holds this many entries with one alias base; past it an
// entry stays without a DOS name rather than loop on.
constexpr uint32_t kLastAliasNumber = 9'999'999;

// The alias form of a piece of a host name: spaces and (in the base) dots
// dropped, ASCII letters in upper case, each character DOS does not allow
// and each non-ASCII character (a UTF-8 sequence on the host) one "_".
std::string AliasCharacters(std::string_view text, size_t limit) {
  std::string out;
  for (size_t i = 0; i < text.size() && out.size() < limit; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '.') continue;
    if (c >= 0x80) {
      // Step over the continuation bytes of one UTF-8 character.
      while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
      out += '_';
    } else if (IsDosNameChar(c)) {
      out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
    } else {
      out += '_';
    }
  }
  return out;
}

// Whether the name holds a UTF-8 sequence of two or more bytes. Such a
// host name is shown under an alias even when it is short: its bytes read
// as code page 437 would be other characters. (Bytes from 80h that form
// no UTF-8 sequence are code page 437 names, such as DOS programs create.)
bool HasUtf8Sequence(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    size_t length = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > name.size()) continue;
    bool sequence = true;
    for (size_t k = 1; k < length; ++k) sequence = sequence && (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
    if (sequence) return true;
  }
  return false;
}

std::string MakeAlias(const std::string& base, const std::string& extension, uint32_t number) {
  std::string tail = "~" + std::to_string(number);
  std::string alias = base.substr(0, kBaseLength - tail.size()) + tail;
  if (!extension.empty()) alias += "." + extension;
  return alias;
}

}  // namespace

std::vector<std::string> AssignShortNames(const std::vector<std::string>& hostNames) {
  std::vector<size_t> order(hostNames.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return hostNames[a] < hostNames[b]; });

  std::vector<std::string> dosNames(hostNames.size());
  std::set<std::string> taken;

  // Names that are 8.3 already keep their form; of several host spellings
  // of one form the exact one wins, else the first in byte order. A device
  // name ("con.ans") gets an alias: under its own name DOS would open the
  // device, never the file.
  std::map<std::string, size_t> owner;
  for (size_t i : order) {
    std::string canonical = CanonicalDosName(hostNames[i]);
    if (canonical.empty() || HasUtf8Sequence(hostNames[i]) || IsDosDeviceName(canonical)) continue;
    auto [it, inserted] = owner.emplace(canonical, i);
    if (!inserted && hostNames[i] == canonical && hostNames[it->second] != canonical) it->second = i;
  }
  for (const auto& [canonical, index] : owner) {
    dosNames[index] = canonical;
    taken.insert(canonical);
  }

  // Every other name gets the first free alias number of its base. The
  // numbers below the next one of a base are all taken already, so each
  // base starts where it stopped (a pack of a thousand names of one group
  // would otherwise try a million aliases).
  std::map<std::string, uint32_t> nextNumber;
  for (size_t i : order) {
    if (!dosNames[i].empty()) continue;
    std::string_view name = hostNames[i];
    while (!name.empty() && name.front() == '.') name.remove_prefix(1);  // ".hidden" has no extension
    size_t dot = name.rfind('.');
    std::string base = AliasCharacters(name.substr(0, dot), kBaseLength);
    std::string extension = dot == std::string_view::npos ? "" : AliasCharacters(name.substr(dot + 1), kExtensionLength);
    if (base.empty()) base = "_";
    uint32_t& number = nextNumber.try_emplace(base + "." + extension, 1).first->second;
    for (; number <= kLastAliasNumber; ++number) {
      std::string alias = MakeAlias(base, extension, number);
      if (taken.insert(alias).second) {
        dosNames[i] = alias;
        ++number;
        break;
      }
    }
  }
  return dosNames;
}

}  // namespace pc
