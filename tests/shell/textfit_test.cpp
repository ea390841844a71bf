// Every text of the analysis program fits its box in the font the program
// draws it in: each dialog (as large as its template and wide enough for
// its caption), the control panel in both of its phases with every section
// open.
#include <QApplication>
#include <QTest>

#include <functional>
#include <memory>

#include "analyzer/controls/aboutdlg.h"
#include "analyzer/controls/dialogbspic.h"
#include "analyzer/controls/dialogcontourrange.h"
#include "analyzer/controls/dialoghtmlrpt.h"
#include "analyzer/controls/dialogkmlfilename.h"
#include "analyzer/controls/dialograngepathdb.h"
#include "analyzer/controls/dialograngepathnpt.h"
#include "analyzer/controls/dialograngepathprob.h"
#include "analyzer/controls/dsdselectdialog.h"
#include "analyzer/controls/geoinfodialog.h"
#include "analyzer/controls/progressdialog.h"
#include "analyzer/controls/rulerdlg.h"
#include "analyzer/controls/unitdialog.h"
#include "analyzer/document/newclusnamedialog.h"
#include "analyzer/shell/tablesaveoptionsdialog.h"
#include "analyzer/view/reportnotesdialogs.h"
#include "tests/shell/controlviewfixture.h"
#include "tests/support/textfit.h"

namespace {

// The panel's own painted labels neither run into a control nor off the
// panel's edge.
std::string PaintedLabelsThatCollide(const CControlView& panel) {
  std::string out;
  const PanelLayout& layout = panel.CurrentLayout();
  const int right = panel.GetClientRect().right;
  for (const PanelLayout::Text& t : layout.texts) {
    const QRect text(t.rect.left, t.rect.top, t.rect.Width(), t.rect.Height());
    if (text.right() >= right) out += "'" + t.text + "' runs off the panel\n";
    for (const QWidget* child : panel.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!child->isVisible() || !child->geometry().intersects(text)) continue;
      out += "'" + t.text + "' under " + child->metaObject()->className() + " " + child->objectName().toStdString() + "\n";
    }
  }
  return out;
}

using PanelFitTest = PanelTest;

TEST_F(PanelFitTest, EveryDialogAndPanelTextFitsItsBox) {
  using testsupport::Dialog;
  testsupport::ExpectDialogTextsFit({
      Dialog<CAboutDlg>("about", 235, 55),
      Dialog<CDialogBspic>("base-station picture", 129, 158),
      Dialog<CDialogContourrange>("contour range"),
      Dialog<CDialogHtmlRpt>("report options"),
      Dialog<CDialogKmlfileName>("KML file name"),
      Dialog<CDialogRangePathdB>("path colour by level"),
      Dialog<CDialogRangePathNpt>("path colour by points"),
      Dialog<CDialogRangePathProb>("path colour by probability"),
      Dialog<CDSDSelectDialog>("data files", 213, 186),
      Dialog<CGeoInfoDialog>("map information"),
      Dialog<CRulerDlg>("ruler"),
      Dialog<CUnitDialog>("unit"),
      Dialog<CNewClusNameDialog>("channel group name", 147, 90),
      Dialog<CTableSaveOptionsDialog>("table save options", 206, 129),
      Dialog<CReportFileNotes>("file notes"),
      Dialog<CHtmlrptAnnotes>("antenna notes"),
  });

  // The progress window is not modal.
  CProgressDialog progress(m_panel.get());
  progress.m_stcText.SetWindowText("Calculating the Coverage...");
  progress.ShowWindow(SW_SHOW);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));
  EXPECT_EQ(testsupport::Describe(testsupport::TextsThatDoNotFit(progress)), "");
  progress.ShowWindow(SW_HIDE);

  // The panel: clustering with its tree, then processed with every section
  // open.
  AddChannel(Channel(2412.0, "North", 20, true));
  AddChannel(Channel(2437.0, "South", 20));
  m_doc.m_bDataLoaded = TRUE;
  Refresh();
  Layout();
  EXPECT_EQ(testsupport::Describe(testsupport::TextsThatDoNotFit(*m_panel)), "") << "clustering";
  EXPECT_EQ(PaintedLabelsThatCollide(*m_panel), "") << "clustering";
  // Done ends the clustering phase.
  m_doc.m_bDataLoaded = FALSE;
  m_doc.m_bProcessed = TRUE;
  m_panel->m_bViewOptionsOpen = m_panel->m_bChannelsOpen = m_panel->m_bReliabilityOpen = TRUE;
  m_panel->m_bMeasurementOpen = TRUE;
  // A selected station on a map in feet and in degrees: the location's
  // labels beside their boxes.
  m_panel->m_nSelectedAp = 0;
  for (const bool projected : {true, false}) {
    m_doc.m_bProjected = projected ? TRUE : FALSE;
    Layout();
    EXPECT_EQ(testsupport::Describe(testsupport::TextsThatDoNotFit(*m_panel)), "") << "processed";
    EXPECT_EQ(PaintedLabelsThatCollide(*m_panel), "") << "processed";
  }
}

}  // namespace
