// The choice of the unit of measured distances.
#pragma once

#include "projector/choicedialog.h"

namespace projector {

class CDialogSelunit : public CChoiceDialog {
 public:
  enum { IDD = 144, IDC_COMBO = 1012 };
  enum { kFeet = 0, kMeter = 1 };

  explicit CDialogSelunit(QWidget* parent = nullptr);
};

}  // namespace projector
