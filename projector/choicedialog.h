// Base of the projector's small choice dialogs: one drop-down list whose
// chosen index is kept in m_nSelection.
#pragma once

#include <QSize>
#include <QStringList>

#include <cstdint>

#include "platform/modal.h"

class QComboBox;

namespace projector {

class CChoiceDialog : public CDialog {
 public:
  int32_t m_nSelection = 0;

 protected:
  // items fill the list from the start (as a template would); withCancel
  // adds a Cancel button beside OK.
  CChoiceDialog(QWidget* parent, const QString& caption, int comboId, const QStringList& items,
                bool withCancel, QSize minimum);

  // Selects the item of m_nSelection.
  bool OnInitDialog() override;
  // Stores the list's choice when the user changes it.
  void OnComboSelChange();

  QComboBox* m_Combo;
};

}  // namespace projector
