#include "modplayer/player_state.h"

namespace modplayer {

const uint8_t kEmptyPattern[kPatternSize] = {};

PlayerState player;
ChannelState channels[kChannelCount];

}  // namespace modplayer
