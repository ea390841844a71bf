// "HTML Report Options": which sections the report writes. The caller
// presets every flag; the coverage and overlap boxes can only be changed
// when coverage has been computed.
#pragma once

#include "platform/modal.h"

class QCheckBox;

class CDialogHtmlRpt : public CDialog {
 public:
  enum {
    IDD = 231,
    IDC_SHOW_FILES = 1099,
    IDC_SHOW_BS_INFO = 1100,
    IDC_SHOW_PATH = 1101,
    IDC_SHOW_COVERAGE = 1102,
    IDC_SHOW_OVERLAP = 1126,
  };

  explicit CDialogHtmlRpt(QWidget* parent = nullptr);

  BOOL m_bShowFiles = FALSE;
  BOOL m_bShowBsInfo = FALSE;
  BOOL m_bShowPath = FALSE;
  BOOL m_bShowCoverage = FALSE;
  BOOL m_bShowOverlap = FALSE;
  BOOL m_bCoverageAvailable = FALSE;

 protected:
  bool DoDataExchange(bool save) override;
  bool OnInitDialog() override;

 private:
  QCheckBox* m_checkFiles = nullptr;
  QCheckBox* m_checkBsInfo = nullptr;
  QCheckBox* m_checkPath = nullptr;
  QCheckBox* m_checkCoverage = nullptr;
  QCheckBox* m_checkOverlap = nullptr;
};
