/*
 * Checks a dialog's numeric field: text that parses as a number passes, anything else brings a
 * warning box and returns false.
 */
#include "projector/entryfield.h"

#include <QLineEdit>

#include "platform/modal.h"
#include "projector/coordinatetext.h"
#include "projector/referencefit.h"

namespace projector {

bool CheckNumberField(QLineEdit* field) {
  if (ParseEntryNumber(field->text().toStdString())) return true;
  MessageBox(field->window(), kNotANumberText, kApplicationTitle, MB_OK | MB_ICONEXCLAMATION);
  // Focusing and selecting the rejected text lets the user type over it at once.
  field->setFocus();
  field->selectAll();
  return false;
}

}  // namespace projector
