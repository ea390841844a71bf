// The projector formats its messages and entry texts with the shared
// formatter.
#pragma once

#include "platform/textformat.h"

namespace projector {

using platform::FormatText;

}  // namespace projector
