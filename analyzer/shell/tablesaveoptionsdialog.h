// "Save Table Options": whether the table export writes a heading line,
// whether it quotes text cells, and which delimiter it puts after every
// field. Nothing is remembered: each export starts from the defaults.
#pragma once

#include <string>

#include "platform/modal.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

class CTableSaveOptionsDialog : public CDialog {
 public:
  enum {
    IDD = 217,
    IDC_HEADINGS = 1091,
    IDC_QUOTES = 1092,
    IDC_TAB = 1093,
    IDC_COMMA = 1094,
    IDC_SPACE = 1095,
    IDC_OTHER = 1096,
    IDC_OTHER_TEXT = 1097,
    IDC_DELIMITER_LABEL = 1098,
  };

  explicit CTableSaveOptionsDialog(QWidget* parent = nullptr);

  // Tab, comma, space, or the first character of the Other text (a space
  // when that is empty).
  char GetDelimiter() const;

  QLineEdit* m_editOther = nullptr;
  BOOL m_bQuotes = 1;
  BOOL m_bHeadings = 1;
  std::string m_strOther;
  int32_t m_nDelimiter = 0;  // 0 Tab, 1 Comma, 2 Space, 3 Other

 protected:
  bool DoDataExchange(bool save) override;
  bool OnInitDialog() override;
  // Opens the program's help file; TRUE.
  BOOL OnHelpInfo();
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void OnDelimiterClicked(int id);

  QCheckBox* m_checkHeadings = nullptr;
  QCheckBox* m_checkQuotes = nullptr;
  QRadioButton* m_radios[4] = {};
};
