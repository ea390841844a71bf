// "Set Up Plot Range": the maximum and minimum level of the coverage
// pictures, as the user typed them. The texts are handed back unchecked;
// the coverage calculation parses and checks them.
#pragma once

#include <string>

#include "platform/modal.h"

class QLineEdit;

class CDialogContourrange : public CDialog {
 public:
  enum { IDD = 254, IDC_MAX = 1124, IDC_MIN = 1125 };

  explicit CDialogContourrange(QWidget* parent = nullptr);

  std::string m_Max;
  std::string m_Min;

 protected:
  bool DoDataExchange(bool save) override;

 private:
  QLineEdit* m_editMax = nullptr;
  QLineEdit* m_editMin = nullptr;
};
