/*
 * Builds the "Input Name" dialog: two labels, one line edit and OK/Cancel buttons. Data exchange
 * moves the typed text between the edit and m_strName.
 */
#include "analyzer/document/newclusnamedialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CNewClusNameDialog::CNewClusNameDialog(QWidget* parent) : CDialog(parent) {
  setWindowTitle("Input Name");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Please input the name for the", this));
  layout->addWidget(new QLabel(" for this group:", this));
  m_editName = new QLineEdit(this);
  m_editName->setObjectName(QString::number(IDC_NAME));
  layout->addWidget(m_editName);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  SetTemplateSize(147, 90);
}

// With save true the edit's text is copied into m_strName as a UTF-8 std::string; otherwise the
// edit is filled from m_strName. The exchange never refuses the input.
bool CNewClusNameDialog::DoDataExchange(bool save) {
  if (save) m_strName = m_editName->text().toStdString();
  else m_editName->setText(QString::fromStdString(m_strName));
  return true;
}
