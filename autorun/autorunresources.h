// The resources of autorun: strings, the two dialogs and the artwork in
// resources/autorun.qrc.
#pragma once

#include "platform/resources.h"

namespace autorun {

// The program's resource module, built on first use.
HINSTANCE Resources();

}  // namespace autorun
