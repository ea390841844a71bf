/*
 * Shows five check boxes, one per report section, each bound to a BOOL flag the caller presets.
 * OnInitDialog greys the coverage and overlap boxes unless m_bCoverageAvailable is nonzero.
 * DoDataExchange walks one table of box and flag pairs in both directions.
 */
#include "analyzer/controls/dialoghtmlrpt.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "analyzer/controls/dialogform.h"

CDialogHtmlRpt::CDialogHtmlRpt(QWidget* parent) : CDialog(parent) {
  QVBoxLayout* layout = dialogform::Begin(this, "HTML Report Options", nullptr);
  m_checkFiles = dialogform::AddCheck(this, layout, "Show Selected Files", IDC_SHOW_FILES);
  m_checkBsInfo = dialogform::AddCheck(this, layout, "Show BS's Infomation", IDC_SHOW_BS_INFO);
  m_checkPath = dialogform::AddCheck(this, layout, "Show Walk/Drive Path", IDC_SHOW_PATH);
  m_checkCoverage = dialogform::AddCheck(this, layout, "Show Coverage", IDC_SHOW_COVERAGE);
  m_checkOverlap = dialogform::AddCheck(this, layout, "Show BS Overlap", IDC_SHOW_OVERLAP);
  dialogform::AddButtons(this, layout);
}

bool CDialogHtmlRpt::DoDataExchange(bool save) {
  // One table serves both directions, so each box stays paired with the same flag. A new section
  // needs only a new row here.
  const std::pair<QCheckBox*, BOOL*> bindings[] = {
      {m_checkFiles, &m_bShowFiles},       {m_checkBsInfo, &m_bShowBsInfo},
      {m_checkPath, &m_bShowPath},         {m_checkCoverage, &m_bShowCoverage},
      {m_checkOverlap, &m_bShowOverlap},
  };
  for (const auto& [box, value] : bindings) {
    // On save the flags become exactly TRUE or FALSE. On load any nonzero flag ticks its box.
    if (save) *value = box->isChecked() ? TRUE : FALSE;
    else box->setChecked(*value != FALSE);
  }
  return true;
}

bool CDialogHtmlRpt::OnInitDialog() {
  CDialog::OnInitDialog();
  // A greyed box keeps the caller's value, so OK hands it back unchanged.
  m_checkCoverage->setEnabled(m_bCoverageAvailable != FALSE);
  m_checkOverlap->setEnabled(m_bCoverageAvailable != FALSE);
  return true;
}
