// "Input Name": asks for the name of a channel made by merging or by
// splitting off a selected area.
#pragma once

#include <string>

#include "platform/modal.h"

class QLineEdit;

class CNewClusNameDialog : public CDialog {
 public:
  enum { IDD = 238, IDC_NAME = 1119 };

  explicit CNewClusNameDialog(QWidget* parent = nullptr);

  std::string m_strName;

 protected:
  bool DoDataExchange(bool save) override;

 private:
  QLineEdit* m_editName = nullptr;
};
