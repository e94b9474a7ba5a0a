/*
 * Both look-ups answer nullopt for every argument, and TypeKey does nothing.
 */
#include "platform/keys.h"

namespace pc {

std::optional<KeyStroke> KeyFromName(std::string_view) { return std::nullopt; }
std::optional<KeyStroke> KeyFromCharacter(char) { return std::nullopt; }
void TypeKey(Machine&, const KeyStroke&, Ticks) {}

}  // namespace pc
