// "Set Up Plot Range" of the confidence-interval path colouring: the
// variation range in dB and the reliability of the interval, as typed.
#pragma once

#include <string>

#include "platform/modal.h"

class QLineEdit;

class CDialogRangePathdB : public CDialog {
 public:
  enum { IDD = 509, IDC_MAX = 1135, IDC_MIN = 1136, IDC_VAR_PROB = 1137 };

  explicit CDialogRangePathdB(QWidget* parent = nullptr);

  std::string m_Max;
  std::string m_Min;
  std::string m_VarProb;

 protected:
  bool DoDataExchange(bool save) override;

 private:
  QLineEdit* m_editMax = nullptr;
  QLineEdit* m_editMin = nullptr;
  QLineEdit* m_editVarProb = nullptr;
};
