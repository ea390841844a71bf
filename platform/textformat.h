// printf-style formatting of both programs' messages and texts, into a
// std::string of whatever length it takes. Always with a decimal point,
// whatever the user's locale says.
#pragma once

#include <string>

namespace platform {

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
