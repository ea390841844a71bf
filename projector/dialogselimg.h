// The choice of the page of a TIFF map that is shown.
#pragma once

#include "projector/choicedialog.h"

namespace projector {

class CDialogSelimg : public CChoiceDialog {
 public:
  enum { IDD = 143, IDC_COMBO = 1011 };

  explicit CDialogSelimg(QWidget* parent = nullptr);

  int32_t m_nCount = 0;  // pages listed, numbered from 0

 protected:
  bool OnInitDialog() override;
};

}  // namespace projector
