// Shared by the entry dialogs: a numeric field checked when OK is pressed.
#pragma once

class QLineEdit;

namespace projector {

// True when the field holds a number; otherwise says so to the user, puts
// the focus on the field and selects its text.
bool CheckNumberField(QLineEdit* field);

}  // namespace projector
