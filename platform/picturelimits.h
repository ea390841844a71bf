// The one bound on picture sizes that both programs share. Scanned map
// sheets are routinely 6000 x 6000 pixels and larger; anything above this
// many pixels is refused before a pixel buffer is made for it.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

inline constexpr int64_t kMaxPictureSide = 20000 * 4;          // one side, pixels
inline constexpr int64_t kMaxPicturePixels = 20000LL * 20000;  // width x height

// True when a picture of width x height pixels may be made. Negative or zero
// sizes are never allowed; the arithmetic is 64-bit whatever the inputs.
bool PictureSizeAllowed(int64_t width, int64_t height);
// "The picture is too large (W x H pixels); at most 400000000 pixels can be
// shown." Names the size so the user knows what was refused.
std::string PictureTooLargeText(int64_t width, int64_t height);

// Raises Qt's image-reader allocation limit to match kMaxPicturePixels (at
// four bytes a pixel), so that the limit above, not Qt's default 128 MB,
// decides. Both programs call it at start-up; tests may call it too.
void ApplyPictureLimits();

}  // namespace platform
