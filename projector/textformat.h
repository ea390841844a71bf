// printf-style formatting of the projector's messages and entry texts.
// Always with a decimal point, whatever the user's locale says.
#pragma once

#include <string>

namespace projector {

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace projector
