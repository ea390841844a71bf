// The choice of the form in which reference points are entered.
#pragma once

#include "projector/choicedialog.h"

namespace projector {

class CDialogInputoptions : public CChoiceDialog {
 public:
  enum { IDD = 139, IDC_COMBO = 1003 };
  enum { kDecimalDegree = 0, kDegreeMinuteSecond = 1 };

  explicit CDialogInputoptions(QWidget* parent = nullptr);
};

}  // namespace projector
