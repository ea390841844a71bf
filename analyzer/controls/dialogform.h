// Building blocks of the small option dialogs: prompts, labelled edits
// and check boxes found by their control id (the widget's object name), and
// the OK/Cancel row. The dialogs lay their controls out in a grid rather
// than at fixed dialog units, so fonts of any size fit.
#pragma once

#include <QString>

#include <string>

class QCheckBox;
class QDialog;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace dialogform {

// The dialog's outer layout, with the prompt on top when it is not empty.
QVBoxLayout* Begin(QDialog* dialog, const char* caption, const char* prompt);
// An edit with its label in the next row of grid.
QLineEdit* AddEdit(QDialog* dialog, QGridLayout* grid, const char* label, int id);
QCheckBox* AddCheck(QDialog* dialog, QVBoxLayout* layout, const char* text, int id);
// OK (id 1, the default button) and, when withCancel, Cancel (id 2).
void AddButtons(QDialog* dialog, QVBoxLayout* layout, bool withCancel = true);

inline QString Q(const std::string& text) { return QString::fromStdString(text); }
inline std::string S(const QString& text) { return text.toStdString(); }

}  // namespace dialogform
