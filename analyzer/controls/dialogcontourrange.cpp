#include "analyzer/controls/dialogcontourrange.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CDialogContourrange::CDialogContourrange(QWidget* parent) : CDialog(parent) {
  setWindowTitle("Set Up Plot Range");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Please input the maximum and minimum \n values for plotting:", this));
  auto* fields = new QGridLayout();
  m_editMax = new QLineEdit(this);
  m_editMax->setObjectName(QString::number(IDC_MAX));
  m_editMin = new QLineEdit(this);
  m_editMin->setObjectName(QString::number(IDC_MIN));
  fields->addWidget(new QLabel("Maximum value (dBm):", this), 0, 0);
  fields->addWidget(m_editMax, 0, 1);
  fields->addWidget(new QLabel("Minimum value (dBm):", this), 1, 0);
  fields->addWidget(m_editMin, 1, 1);
  layout->addLayout(fields);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

bool CDialogContourrange::DoDataExchange(bool save) {
  if (save) {
    m_Max = m_editMax->text().toStdString();
    m_Min = m_editMin->text().toStdString();
  } else {
    m_editMax->setText(QString::fromStdString(m_Max));
    m_editMin->setText(QString::fromStdString(m_Min));
  }
  return true;
}
