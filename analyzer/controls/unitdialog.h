// "Metric Selection": feet (0) or metres (1) for every length the program
// shows. There is only an OK button; Escape still cancels.
#pragma once

#include <cstdint>

#include "platform/modal.h"

class QComboBox;

class CUnitDialog : public CDialog {
 public:
  enum { IDD = 187, IDC_UNIT = 1079 };
  enum : int32_t { kFeet = 0, kMeter = 1 };

  explicit CUnitDialog(QWidget* parent = nullptr);

  QComboBox* m_cmbUnit = nullptr;
  // Follows the combo box as soon as its selection changes.
  int32_t m_nUnit = kFeet;

 protected:
  bool OnInitDialog() override;

 private:
  void OnSelchangeUnit(int index);
};
