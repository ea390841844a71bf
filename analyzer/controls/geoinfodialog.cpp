/*
 * Shows a map's four edges in degrees, and the area's length and width, in two framed grids of
 * read-only edits, with OK and Cancel. The caller fills the six strings before showing the dialog.
 * DoDataExchange copies them into the edits, and on save copies the same texts back, since the
 * edits cannot change them.
 */
#include "analyzer/controls/geoinfodialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include "analyzer/controls/dialogform.h"

CGeoInfoDialog::CGeoInfoDialog(QWidget* parent) : CDialog(parent) {
  QVBoxLayout* layout = dialogform::Begin(this, "Map Information", nullptr);

  auto* edges = new QGroupBox("MAP's Geo Information (Degree)", this);
  // Each group box has a grid of its own, so AddEdit starts appending from that box's rows, and
  // labels align only within their box.
  auto* edgeGrid = new QGridLayout(edges);
  m_editNorth = dialogform::AddEdit(this, edgeGrid, "North", IDC_NORTH);
  m_editSouth = dialogform::AddEdit(this, edgeGrid, "South", IDC_SOUTH);
  m_editEast = dialogform::AddEdit(this, edgeGrid, "East", IDC_EAST);
  m_editWest = dialogform::AddEdit(this, edgeGrid, "West", IDC_WEST);
  layout->addWidget(edges);

  auto* area = new QGroupBox("Area Information", this);
  auto* areaGrid = new QGridLayout(area);
  m_editLength = dialogform::AddEdit(this, areaGrid, "Length\n (Lat)", IDC_LENGTH);
  m_editWidth = dialogform::AddEdit(this, areaGrid, "Width\n (Lon)", IDC_WIDTH);
  layout->addWidget(area);

  for (QLineEdit* edit : {m_editNorth, m_editSouth, m_editEast, m_editWest, m_editWidth, m_editLength})
    edit->setReadOnly(true);
  dialogform::AddButtons(this, layout);
}

bool CGeoInfoDialog::DoDataExchange(bool save) {
  // Edits and strings are matched by pointer, not by screen order; width is listed before length
  // here, though it is shown after it.
  const std::pair<QLineEdit*, std::string*> bindings[] = {
      {m_editNorth, &m_strNorth}, {m_editSouth, &m_strSouth}, {m_editEast, &m_strEast},
      {m_editWest, &m_strWest},   {m_editWidth, &m_strWidth}, {m_editLength, &m_strLength},
  };
  for (const auto& [edit, value] : bindings) {
    if (save) *value = edit->text().toStdString();
    else edit->setText(QString::fromStdString(*value));
  }
  return true;
}
