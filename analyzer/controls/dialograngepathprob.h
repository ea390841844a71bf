// "Set Up Plot Range" of the reliability path colouring: the reliability
// range in per cent and the window of RSSI variation in dB, as typed.
#pragma once

#include <string>

#include "platform/modal.h"

class QLineEdit;

class CDialogRangePathProb : public CDialog {
 public:
  enum { IDD = 508, IDC_MAX = 1132, IDC_MIN = 1133, IDC_VAR_RANGE = 1134 };

  explicit CDialogRangePathProb(QWidget* parent = nullptr);

  std::string m_Max;
  std::string m_Min;
  std::string m_VarRange;

 protected:
  bool DoDataExchange(bool save) override;

 private:
  QLineEdit* m_editMax = nullptr;
  QLineEdit* m_editMin = nullptr;
  QLineEdit* m_editVarRange = nullptr;
};
