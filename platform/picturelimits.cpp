#include "platform/picturelimits.h"

#include <QImageReader>

namespace platform {

bool PictureSizeAllowed(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return false;
  if (width > kMaxPictureSide || height > kMaxPictureSide) return false;
  return width * height <= kMaxPicturePixels;
}

std::string PictureTooLargeText(int64_t width, int64_t height) {
  return "The picture is too large (" + std::to_string(width) + " x " + std::to_string(height) +
         " pixels); at most " + std::to_string(kMaxPicturePixels) + " pixels can be shown.";
}

void ApplyPictureLimits() {
  constexpr int64_t bytes = kMaxPicturePixels * 4;
  // Qt counts in megabytes; one more so that the largest allowed picture fits.
  QImageReader::setAllocationLimit(static_cast<int>(bytes / (1024 * 1024) + 1));
}

}  // namespace platform
