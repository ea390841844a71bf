/*
 * Converts client pixels back to world coordinates, giving the left or bottom edge for one-pixel
 * clients.
 */
#include "analyzer/view/viewwindow.h"

double ViewWindow::WorldX(int px) const {
  if (W - 1 == 0) return xLeft;
  return px * visW / (W - 1) + xLeft;
}

double ViewWindow::WorldY(int py) const {
  if (H - 1 == 0) return yBottom;
  return (H - py - 1) * visH / (H - 1) + yBottom;
}
