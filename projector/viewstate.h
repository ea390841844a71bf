// What the document needs of its view, as plain values: the state written
// into work spaces and projection files, and the state a work space gives
// back. The document knows the view only through this link.
#pragma once

#include <QImage>

#include <cstdint>

#include "platform/wintypes.h"
#include "projector/datageo.h"
#include "projector/projectionfile.h"

class QWidget;

namespace projector {

struct ProjectorViewState {
  BOOL geoTiff = FALSE;  // the map is a georeferenced TIFF page
  int32_t page = 0;      // the TIFF page shown
  // The zoom window, in fractions of the visible extent (upwards).
  double winLeft = 0, winRight = 1, winBottom = 0, winTop = 1;
  // The part of the extent the view spans at window [0, 1] x [0, 1].
  CDataGeo visibleOrigin{0, 0};
  CDataGeo visibleSize{1, 1};
  bool rangeMode = false;
  OutputRange range;  // fractions of the whole picture
};

class ProjectorViewLink {
 public:
  virtual ProjectorViewState ViewState() const = 0;
  // A work space's page and window; the view takes the rest from the map.
  virtual void RestoreViewState(const ProjectorViewState& state) = 0;
  // The view as last drawn (null before the first drawing).
  virtual QImage ViewPicture() const = 0;
  // The window that owns the document's messages.
  virtual QWidget* OwnerWindow() = 0;

 protected:
  ~ProjectorViewLink() = default;
};

}  // namespace projector
