/*
 * Lists m_nCount pages as "Image 0" onward, filled when the dialog starts, so a count set after
 * construction appears.
 */
#include "projector/dialogselimg.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace projector {

CDialogSelimg::CDialogSelimg(QWidget* parent)
    : CChoiceDialog(parent, "Select Image", IDC_COMBO, {}, false, QSize(200, 107)) {}

bool CDialogSelimg::OnInitDialog() {
  {
    // Blocked because clear() would otherwise report index -1 into m_nSelection.
    const QSignalBlocker blocker(m_Combo);
    m_Combo->clear();
    for (int i = 0; i < m_nCount; ++i) m_Combo->addItem(QString::asprintf("Image %d", i));
  }
  return CChoiceDialog::OnInitDialog();
}

}  // namespace projector
