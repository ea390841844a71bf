/*
 * Fills a printf-style format with its arguments through Qt's formatter and returns a std::string.
 */
#include "projector/textformat.h"

#include <QString>

#include <cstdarg>

namespace projector {

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const QString text = QString::vasprintf(format, args);
  va_end(args);
  // Qt converts the text to UTF-8 here.
  return text.toStdString();
}

}  // namespace projector
