/*
 * Holds the description in a single plain-text edit, with OK and Cancel. DoDataExchange copies
 * m_strDescription into the edit or back out of it.
 */
#include "analyzer/controls/dialogkmlfilename.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "analyzer/controls/dialogform.h"

CDialogKmlfileName::CDialogKmlfileName(QWidget* parent) : CDialog(parent) {
  QVBoxLayout* layout =
      dialogform::Begin(this, "KML File Description", "Please input the description for this file:");
  m_editDescription = new QPlainTextEdit(this);
  m_editDescription->setObjectName(QString::number(IDC_DESCRIPTION));
  // Tab moves focus instead of inserting a tab, so the keyboard can still reach OK and Cancel.
  m_editDescription->setTabChangesFocus(true);
  layout->addWidget(m_editDescription);
  dialogform::AddButtons(this, layout);
}

bool CDialogKmlfileName::DoDataExchange(bool save) {
  // Line breaks typed with Enter are kept in the saved text.
  if (save) m_strDescription = m_editDescription->toPlainText().toStdString();
  else m_editDescription->setPlainText(QString::fromStdString(m_strDescription));
  return true;
}
