// "KML File Description": the free text the KML export writes as the
// overlay's description. Enter starts a new line.
#pragma once

#include <string>

#include "platform/modal.h"

class QPlainTextEdit;

class CDialogKmlfileName : public CDialog {
 public:
  enum { IDD = 242, IDC_DESCRIPTION = 1123 };

  explicit CDialogKmlfileName(QWidget* parent = nullptr);

  std::string m_strDescription;

 protected:
  bool DoDataExchange(bool save) override;

 private:
  QPlainTextEdit* m_editDescription = nullptr;
};
