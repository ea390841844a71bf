// "Set Up Plot Range" of the points-per-mean path colouring: the largest
// and smallest number of readings, as typed.
#pragma once

#include <string>

#include "platform/modal.h"

class QLineEdit;

class CDialogRangePathNpt : public CDialog {
 public:
  enum { IDD = 507, IDC_MAX = 1130, IDC_MIN = 1131 };

  explicit CDialogRangePathNpt(QWidget* parent = nullptr);

  std::string m_Max;
  std::string m_Min;

 protected:
  bool DoDataExchange(bool save) override;

 private:
  QLineEdit* m_editMax = nullptr;
  QLineEdit* m_editMin = nullptr;
};
