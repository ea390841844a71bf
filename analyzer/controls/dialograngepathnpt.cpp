/*
 * Builds two edits for the largest and smallest number of points per mean, plus OK and Cancel.
 * DoDataExchange copies the strings each way untouched, and no check of number or order is made
 * here.
 */
#include "analyzer/controls/dialograngepathnpt.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "analyzer/controls/dialogform.h"

CDialogRangePathNpt::CDialogRangePathNpt(QWidget* parent) : CDialog(parent) {
  QVBoxLayout* layout = dialogform::Begin(this, "Set Up Plot Range",
                                          "Please input the range for the number \n of points in averaging:");
  auto* grid = new QGridLayout();
  m_editMax = dialogform::AddEdit(this, grid, "Maximum Number of Points: ", IDC_MAX);
  m_editMin = dialogform::AddEdit(this, grid, "Minimum Number of Points: ", IDC_MIN);
  layout->addLayout(grid);
  dialogform::AddButtons(this, layout);
}

bool CDialogRangePathNpt::DoDataExchange(bool save) {
  using dialogform::Q;
  using dialogform::S;
  // Both directions return true; the texts are not validated here.
  if (save) {
    m_Max = S(m_editMax->text());
    m_Min = S(m_editMin->text());
  } else {
    m_editMax->setText(Q(m_Max));
    m_editMin->setText(Q(m_Min));
  }
  return true;
}
