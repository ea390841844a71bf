/*
 * A modal dialog with one combo box that chooses feet or metres. OnInitDialog shows m_nUnit as the
 * current pick, and each pick the user makes writes its index straight back to m_nUnit.
 */
#include "analyzer/controls/unitdialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "analyzer/controls/dialogform.h"

CUnitDialog::CUnitDialog(QWidget* parent) : CDialog(parent) {
  QVBoxLayout* layout = dialogform::Begin(this, "Metric Selection", nullptr);
  auto* row = new QHBoxLayout();
  row->addWidget(new QLabel("Please select the metric: ", this));
  m_cmbUnit = new QComboBox(this);
  m_cmbUnit->setObjectName(QString::number(IDC_UNIT));
  // The list is sorted, which puts "Feet" at 0 and "Meter" at 1.
  m_cmbUnit->addItems({"Feet", "Meter"});
  m_cmbUnit->model()->sort(0);
  row->addWidget(m_cmbUnit);
  layout->addLayout(row);
  dialogform::AddButtons(this, layout, false);
  // activated fires only on a user's pick, not on the setCurrentIndex call in OnInitDialog.
  connect(m_cmbUnit, &QComboBox::activated, this, [this](int index) { OnSelchangeUnit(index); });
}

bool CUnitDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  m_cmbUnit->setCurrentIndex(m_nUnit);
  return true;
}

void CUnitDialog::OnSelchangeUnit(int index) { m_nUnit = index; }
