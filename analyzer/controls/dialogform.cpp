/*
 * Each builder creates a widget parented to the dialog, names it with its control id as a decimal
 * string, and places it in the layout it is given. Begin comes first, because it installs the
 * vertical layout on the dialog that later grids and rows are added to.
 */
#include "analyzer/controls/dialogform.h"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace dialogform {

QVBoxLayout* Begin(QDialog* dialog, const char* caption, const char* prompt) {
  dialog->setWindowTitle(caption);
  auto* layout = new QVBoxLayout(dialog);
  // A null prompt and an empty prompt both leave out the label.
  if (prompt != nullptr && *prompt != '\0') layout->addWidget(new QLabel(prompt, dialog));
  return layout;
}

QLineEdit* AddEdit(QDialog* dialog, QGridLayout* grid, const char* label, int id) {
  // Each call appends below the rows already in the grid, so labels and edits line up in call
  // order.
  const int row = grid->rowCount();
  auto* edit = new QLineEdit(dialog);
  edit->setObjectName(QString::number(id));
  grid->addWidget(new QLabel(label, dialog), row, 0);
  grid->addWidget(edit, row, 1);
  return edit;
}

QCheckBox* AddCheck(QDialog* dialog, QVBoxLayout* layout, const char* text, int id) {
  auto* box = new QCheckBox(text, dialog);
  box->setObjectName(QString::number(id));
  layout->addWidget(box);
  return box;
}

void AddButtons(QDialog* dialog, QVBoxLayout* layout, bool withCancel) {
  auto* row = new QHBoxLayout();
  // The stretch pushes the buttons to the right edge of their row.
  row->addStretch();
  auto* ok = new QPushButton("OK", dialog);
  ok->setObjectName("1");
  // As the default button, OK is triggered by Enter pressed in a line edit.
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  row->addWidget(ok);
  if (withCancel) {
    auto* cancel = new QPushButton("Cancel", dialog);
    cancel->setObjectName("2");
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(cancel);
  }
  layout->addLayout(row);
}

}  // namespace dialogform
