// The resources of Tarvix Projector: strings, menu, accelerators, toolbar,
// the about box and the artwork in resources/tarvix.qrc.
#pragma once

#include "platform/resources.h"

namespace projector {

// The program's resource module, built on first use.
HINSTANCE Resources();

}  // namespace projector
