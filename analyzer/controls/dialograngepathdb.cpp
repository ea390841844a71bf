/*
 * Builds three labelled edits with dialogform, for the maximum and minimum variation and the
 * reliability, plus OK and Cancel. DoDataExchange moves the three strings as they are, without
 * converting or checking them.
 */
#include "analyzer/controls/dialograngepathdb.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "analyzer/controls/dialogform.h"

CDialogRangePathdB::CDialogRangePathdB(QWidget* parent) : CDialog(parent) {
  QVBoxLayout* layout = dialogform::Begin(this, "Set Up Plot Range",
                                          "Please input the range for the averaged \n power variation:");
  auto* grid = new QGridLayout();
  m_editMax = dialogform::AddEdit(this, grid, "Maximum Variation (dB): ", IDC_MAX);
  m_editMin = dialogform::AddEdit(this, grid, "Minimum Variation (dB):", IDC_MIN);
  // The "\n" splits this label over two lines in its grid cell.
  m_editVarProb = dialogform::AddEdit(this, grid, "The Reliability for \n RSSI Variation (%): ", IDC_VAR_PROB);
  layout->addLayout(grid);
  dialogform::AddButtons(this, layout);
}

bool CDialogRangePathdB::DoDataExchange(bool save) {
  using dialogform::Q;
  using dialogform::S;
  // Saving reads all three edits, so an edit left empty gives an empty string.
  if (save) {
    m_Max = S(m_editMax->text());
    m_Min = S(m_editMin->text());
    m_VarProb = S(m_editVarProb->text());
  } else {
    m_editMax->setText(Q(m_Max));
    m_editMin->setText(Q(m_Min));
    m_editVarProb->setText(Q(m_VarProb));
  }
  return true;
}
