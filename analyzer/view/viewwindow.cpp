#include "analyzer/view/viewwindow.h"

#include <algorithm>
#include <cmath>

namespace {

// Far beyond any client, yet small enough that px +- a marker size or a
// circle radius stays an int.
constexpr double kPixelLimit = 1 << 24;

}  // namespace

int TruncateToPixel(double v) {
  // Beyond the limit nothing is left to snap or truncate.
  if (v >= kPixelLimit) return static_cast<int>(kPixelLimit);
  if (v <= -kPixelLimit) return -static_cast<int>(kPixelLimit);
  if (std::isnan(v)) return 0;
  // A value a rounding error away from a whole pixel is that pixel: the
  // far edge of the visible window, computed as xLeft + visW, must land on
  // the last column and not one short of it. Only a value just short of
  // the next whole number away from zero truncates differently once
  // snapped, so the tolerance is worked out for those alone; every other
  // value costs one conversion. (The fraction and its distance to 1 are
  // exact in doubles, so this agrees with snapping to std::round first.)
  const int whole = static_cast<int>(v);
  const double fraction = v - whole;
  if (fraction >= 0.5 || fraction <= -0.5) {
    const double tolerance = 1e-7 * std::max(1.0, std::fabs(v));
    if (1.0 - std::fabs(fraction) < tolerance) return fraction > 0 ? whole + 1 : whole - 1;
  }
  return whole;
}

bool ViewWindow::HasWidth() const { return visW != 0 && std::isfinite(visW); }

bool ViewWindow::HasHeight() const { return visH != 0 && std::isfinite(visH); }

double ViewWindow::ExactPixelX(double x) const {
  return HasWidth() ? (x - xLeft) * (W - 1) / visW : 0.0;
}

double ViewWindow::ExactPixelY(double y) const {
  return HasHeight() ? (H - 1) - (y - yBottom) * (H - 1) / visH : H - 1.0;
}

double ViewWindow::WorldX(int px) const {
  if (W - 1 == 0) return xLeft;
  return px * visW / (W - 1) + xLeft;
}

double ViewWindow::WorldY(int py) const {
  if (H - 1 == 0) return yBottom;
  return (H - py - 1) * visH / (H - 1) + yBottom;
}
