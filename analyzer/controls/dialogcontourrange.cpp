/*
 * Builds the plot-range dialog from dialogform pieces: a prompt, two labelled edits in a grid, and
 * OK/Cancel. DoDataExchange copies the two strings into the edits or back out of them, without
 * parsing either.
 */
#include "analyzer/controls/dialogcontourrange.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "analyzer/controls/dialogform.h"

CDialogContourrange::CDialogContourrange(QWidget* parent) : CDialog(parent) {
  QVBoxLayout* layout = dialogform::Begin(this, "Set Up Plot Range",
                                          "Please input the maximum and minimum \n values for plotting:");
  auto* grid = new QGridLayout();
  m_editMax = dialogform::AddEdit(this, grid, "Maximum value (dBm):", IDC_MAX);
  m_editMin = dialogform::AddEdit(this, grid, "Minimum value (dBm):", IDC_MIN);
  layout->addLayout(grid);
  dialogform::AddButtons(this, layout);
}

bool CDialogContourrange::DoDataExchange(bool save) {
  using dialogform::Q;
  using dialogform::S;
  // Both directions return true, so any text, empty included, is handed back as typed.
  if (save) {
    m_Max = S(m_editMax->text());
    m_Min = S(m_editMin->text());
  } else {
    m_editMax->setText(Q(m_Max));
    m_editMin->setText(Q(m_Min));
  }
  return true;
}
