// Every text of the analysis program fits its box in the font the program
// draws it in: each dialog, the control panel in both of its phases with
// every section open, each with its caption.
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

struct DialogCase {
  const char* name;
  std::function<std::unique_ptr<CDialog>()> make;
};

template <class D>
DialogCase Case(const char* name) {
  return {name, [] { return std::unique_ptr<CDialog>(std::make_unique<D>()); }};
}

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
  const DialogCase dialogs[] = {
      {"about", [] { return std::unique_ptr<CDialog>(std::make_unique<CAboutDlg>()); }},
      Case<CDialogBspic>("base-station picture"),
      Case<CDialogContourrange>("contour range"),
      Case<CDialogHtmlRpt>("report options"),
      Case<CDialogKmlfileName>("KML file name"),
      Case<CDialogRangePathdB>("path colour by level"),
      Case<CDialogRangePathNpt>("path colour by points"),
      Case<CDialogRangePathProb>("path colour by probability"),
      Case<CDSDSelectDialog>("data files"),
      Case<CGeoInfoDialog>("map information"),
      Case<CRulerDlg>("ruler"),
      Case<CUnitDialog>("unit"),
      Case<CNewClusNameDialog>("channel group name"),
      Case<CTableSaveOptionsDialog>("table save options"),
      Case<CReportFileNotes>("file notes"),
      Case<CHtmlrptAnnotes>("antenna notes"),
  };
  for (const DialogCase& c : dialogs) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CDialog> dialog = c.make();
    platform::ModalScript script;
    script.OnDialog([](QDialog& d) {
      d.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
      EXPECT_EQ(testsupport::Describe(testsupport::TextsThatDoNotFit(d)), "");
      EXPECT_FALSE(d.windowTitle().isEmpty());
      return IDCANCEL;
    });
    dialog->DoModal();
  }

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
