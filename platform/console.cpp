#include "platform/console.h"

namespace pc {}  // namespace pc
