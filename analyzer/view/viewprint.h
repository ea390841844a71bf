// What one printed page of a view is drawn with.
#pragma once

#include "platform/wintypes.h"

struct CPrintInfo {
  // The page's drawing area in the printer's device units.
  CRect m_rectDraw;
  bool m_bPreview = false;
  UINT m_nCurPage = 1;
};
