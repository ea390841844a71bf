/*
 * Lays out edits in one grid for the maximum and minimum reliability and for the RSSI variation
 * range, with OK and Cancel. DoDataExchange hands the three texts over as typed.
 */
#include "analyzer/controls/dialograngepathprob.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "analyzer/controls/dialogform.h"

CDialogRangePathProb::CDialogRangePathProb(QWidget* parent) : CDialog(parent) {
  QVBoxLayout* layout =
      dialogform::Begin(this, "Set Up Plot Range", "Please input the range for averaging reliability: ");
  auto* grid = new QGridLayout();
  m_editMax = dialogform::AddEdit(this, grid, "Maximum Reliability (%): ", IDC_MAX);
  m_editMin = dialogform::AddEdit(this, grid, "Miinimum Reliability (%):", IDC_MIN);
  // The label's "\n" puts it on two lines in its grid cell.
  m_editVarRange = dialogform::AddEdit(this, grid, "The range of RSSI \n variation (dB):  ", IDC_VAR_RANGE);
  layout->addLayout(grid);
  dialogform::AddButtons(this, layout);
}

bool CDialogRangePathProb::DoDataExchange(bool save) {
  using dialogform::Q;
  using dialogform::S;
  // Neither direction validates; the strings pass through unchanged.
  if (save) {
    m_Max = S(m_editMax->text());
    m_Min = S(m_editMin->text());
    m_VarRange = S(m_editVarRange->text());
  } else {
    m_editMax->setText(Q(m_Max));
    m_editMin->setText(Q(m_Min));
    m_editVarRange->setText(Q(m_VarRange));
  }
  return true;
}
