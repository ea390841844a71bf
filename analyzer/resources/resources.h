// The resources of Larkmoor Analyzer: strings, menu, accelerators, toolbar,
// dialog templates and the artwork in larkmoor.qrc.
#pragma once

#include "platform/resources.h"

namespace larkmoor {

// The program's resource module, built on first use.
HINSTANCE Resources();

}  // namespace larkmoor
