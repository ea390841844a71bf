// Feeds arbitrary bytes to the picture wrapper (BMP, GIF, JPEG, ICO, WMF,
// EMF). A picture it takes must have a size within the shared bound and
// must draw; one it refuses must leave nothing behind.
#include <QImage>
#include <QPainter>

#include <cstdint>

#include "analyzer/records/picture.h"
#include "platform/modal.h"
#include "platform/picturelimits.h"
#include "tools/fuzz/fuzzharness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzharness::StartApplication();
  static const bool limited = (platform::ApplyPictureLimits(), true);
  (void)limited;
  platform::ModalScript script;  // answers the size refusal's message box
  CPicture picture;
  if (!picture.LoadFromMemory(data, static_cast<int>(size))) {
    if (picture.m_pPicture) __builtin_trap();
    return 0;
  }
  if (!picture.m_pPicture) __builtin_trap();
  const CSize him = picture.HimetricSize();
  if (him.cx <= 0 || him.cy <= 0) __builtin_trap();
  // The pixel size the callers take from the extent stays within the bound.
  const int64_t width = fuzzharness::ExtentPixels(him.cx), height = fuzzharness::ExtentPixels(him.cy);
  if (!platform::PictureSizeAllowed(std::max<int64_t>(width, 1), std::max<int64_t>(height, 1)))
    __builtin_trap();
  // Drawn small, whole and in part, as the views do.
  QImage target(48, 32, QImage::Format_RGB32);
  target.fill(Qt::white);
  QPainter painter(&target);
  if (!picture.Render(painter, target.rect())) __builtin_trap();
  picture.Render(painter, QRect(0, 0, 24, 16), 0.25, 0.75, 0.1, 0.9);
  if (picture.SavedBytes() != std::vector<BYTE>(data, data + size)) __builtin_trap();
  return 0;
}
