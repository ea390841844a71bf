/*
 * Shows one drop-down list and keeps its index in m_nSelection. A value placed in m_nSelection is
 * shown as the selection by OnInitDialog, and each change the user makes is written back through
 * OnComboSelChange.
 */
#include "projector/choicedialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace projector {

CChoiceDialog::CChoiceDialog(QWidget* parent, const QString& caption, int comboId,
                             const QStringList& items, bool withCancel, QSize minimum)
    : CDialog(parent) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  m_Combo = new QComboBox(this);
  m_Combo->setObjectName(QString::number(comboId));
  m_Combo->addItems(items);
  layout->addWidget(m_Combo);
  auto* buttons = new QDialogButtonBox(
      withCancel ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel : QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Connected only after addItems, so the change from no item to item 0 while filling does not
  // overwrite m_nSelection.
  connect(m_Combo, &QComboBox::currentIndexChanged, this, [this] { OnComboSelChange(); });
  setMinimumSize(minimum);
}

bool CChoiceDialog::OnInitDialog() {
  {
    // Filling and selecting is not a choice of the user.
    const QSignalBlocker blocker(m_Combo);
    // With signals blocked, this selection does not run OnComboSelChange, so m_nSelection keeps
    // the value that asked for it.
    m_Combo->setCurrentIndex(m_nSelection);
  }
  return CDialog::OnInitDialog();
}

void CChoiceDialog::OnComboSelChange() { m_nSelection = m_Combo->currentIndex(); }

}  // namespace projector
