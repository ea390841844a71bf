#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "analyzer/controls/dialogbspic.h"
#include "analyzer/controls/rulerdlg.h"
#include "analyzer/document/paneslink.h"
#include "analyzer/resources/resource.h"
#include "tests/support/testsupport.h"
#include "tests/view/viewharness.h"
#include "platform/modal.h"

namespace {

// A harness whose view is on screen, so that it takes real mouse events
// and the capture.
struct ShownView : ViewHarness {
  explicit ShownView(int size = 200) : ViewHarness(size) {
    doc.m_bDataLoaded = TRUE;
    doc.m_dUnitFactor = 1.0;
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }
  void Press(QPoint p, Qt::MouseButton b = Qt::LeftButton) { QTest::mousePress(view.get(), b, {}, p); }
  void Release(QPoint p, Qt::MouseButton b = Qt::LeftButton) { QTest::mouseRelease(view.get(), b, {}, p); }
  void Move(QPoint p) { QTest::mouseMove(view.get(), p); }
  void Click(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    Press(p, b);
    Release(p, b);
  }
};

QString EditText(QDialog& d, int id) {
  auto* e = d.findChild<QLineEdit*>(QString::number(id));
  return e ? e->text() : QString("<missing>");
}

CAPInfo Channel(int number, std::vector<std::pair<double, double>> samples) {
  CAPInfo ap;
  ap.m_bSelected = 1;
  ap.m_nChannel = static_cast<int16_t>(number);
  ap.m_dFreq = 2400 + number;
  ap.m_strName = "AP" + std::to_string(number);
  for (auto [y, x] : samples) {
    CData d;
    d.m_dLat = y;
    d.m_dLon = x;
    d.m_dValue = -60;
    ap.m_Data.push_back(d);
  }
  return ap;
}

}  // namespace

// ---- zoom ----

struct ZoomCase {
  bool in;
  double x0, y0, x1, y1;  // viewport before
  QPoint click;
  double ex0, ey0, ex1, ey1;  // viewport after
};

TEST(ViewZoom, ViewportFollowsTheClick) {
  // Client 201 x 201: the click's fraction is px / 201 across and
  // (201 - py) / 201 up.
  const ZoomCase cases[] = {
      // Centred: 80 % around the click.
      {true, 0, 0, 1, 1, {100, 100}, -1, -1, -1, -1},
      // At the right edge: the right edge stays, the left one moves.
      {true, 0, 0, 1, 1, {200, 100}, 0.2, -1, 1.0, -1},
      // At the lower left corner: left and bottom edges stay.
      {true, 0, 0, 1, 1, {0, 200}, 0.0, 0.0, 0.8, 0.8},
      // Narrower than 0.1: back to the whole world.
      {true, 0.5, 0.5, 0.55, 0.9, {100, 100}, 0, 0, 1, 1},
      // Zoom out at the centre: 125 % around the click.
      {false, 0, 0, 1, 1, {100, 100}, -1, -1, -1, -1},
      // 5.8 wide or more: back to the whole world.
      {false, -2.4, -2.4, 3.4, 1, {10, 10}, 0, 0, 1, 1},
      // Near the far bound: kept at 3.4802.
      {false, -0.5, 0, 3.4, 1, {200, 100}, 3.4802 - 1.25 * 3.9, -1, 3.4802, -1},
  };
  for (const ZoomCase& c : cases) {
    ShownView h;
    h.view->m_dViewX0 = c.x0, h.view->m_dViewY0 = c.y0, h.view->m_dViewX1 = c.x1, h.view->m_dViewY1 = c.y1;
    h.view->OnCmdMsg(c.in ? ID_ZOOM_IN : ID_ZOOM_OUT, CmdCode::Command, nullptr);
    h.Click(c.click);
    SCOPED_TRACE(testing::Message() << (c.in ? "in " : "out ") << c.click.x() << "," << c.click.y());
    const double w = c.x1 - c.x0, hgt = c.y1 - c.y0;
    const double f = c.in ? 0.8 : 1.25;
    const double cx = c.click.x() * w / 201 + c.x0;
    const double cy = (201 - c.click.y()) * hgt / 201 + c.y0;
    // -1 in the table: the centred placement.
    double ex0 = c.ex0, ey0 = c.ey0, ex1 = c.ex1, ey1 = c.ey1;
    if (ex0 == -1) ex0 = cx - f * w / 2, ex1 = cx + f * w / 2;
    if (ey0 == -1) ey0 = cy - f * hgt / 2, ey1 = cy + f * hgt / 2;
    EXPECT_NEAR(h.view->m_dViewX0, ex0, 1e-9);
    EXPECT_NEAR(h.view->m_dViewX1, ex1, 1e-9);
    EXPECT_NEAR(h.view->m_dViewY0, ey0, 1e-9);
    EXPECT_NEAR(h.view->m_dViewY1, ey1, 1e-9);
    // The zoom tools stay on for the next click.
    EXPECT_TRUE(c.in ? h.view->m_bZoomInMode : h.view->m_bZoomOutMode);
  }
}

TEST(ViewZoom, ScrollPositionsFollowAndStayInRange) {
  ShownView h;
  h.view->OnCmdMsg(ID_ZOOM_IN, CmdCode::Command, nullptr);
  h.Click({200, 0});  // upper right corner: x0 = 0.2, y0 = 0.2
  EXPECT_NEAR(h.view->m_nHScrollPos, 1000, 1);  // truncated
  EXPECT_EQ(h.view->m_nVScrollPos, 0);
  h.Click({0, 200});  // lower left of 0.2..1: x0 = 0.2, y0 = 0.2 again
  EXPECT_EQ(h.view->m_nHScrollPos, static_cast<int>(0.2 * 1000 / (1 - 0.64)));
  EXPECT_EQ(h.view->m_nVScrollPos, static_cast<int>(1000 - 0.2 * 1000 / (1 - 0.64)));
}

TEST(ViewZoom, ClickOutsideTheViewOnlyComplains) {
  ShownView h;
  h.view->OnCmdMsg(ID_ZOOM_IN, CmdCode::Command, nullptr);
  platform::ModalScript script;
  h.Press({100, 100});
  h.Release({100, 400});
  ASSERT_EQ(script.Requests().size(), 1u);
  EXPECT_EQ(script.Requests()[0].text, "The Point Is Out of View!");
  EXPECT_EQ(script.Requests()[0].caption, "Invalid Point");
  EXPECT_EQ(script.Requests()[0].type, static_cast<UINT>(MB_OK | MB_ICONSTOP));
  EXPECT_EQ(h.view->m_dViewX0, 0);
  EXPECT_EQ(h.view->m_dViewX1, 1);
  EXPECT_TRUE(h.view->m_bZoomInMode);
}

// ---- ruler ----

struct RulerSeen {
  QString distance, caption, firstY, xCaption;
  int dialogs = 0;
};

RulerSeen Measure(ShownView& h, QPoint from, QPoint to) {
  RulerSeen seen;
  platform::ModalScript script;
  script.OnDialog([&](QDialog& d) {
    ++seen.dialogs;
    seen.distance = EditText(d, CRulerDlg::IDC_DISTANCE);
    seen.caption = EditText(d, CRulerDlg::IDC_DISTANCE_CAPTION);
    seen.firstY = EditText(d, CRulerDlg::IDC_FIRST_Y);
    seen.xCaption = EditText(d, CRulerDlg::IDC_X_CAPTION_1);
    return IDOK;
  });
  h.view->OnCmdMsg(ID_RULER, CmdCode::Command, nullptr);
  h.Press(from);
  h.Move(to);
  h.Release(to);
  return seen;
}

TEST(ViewRuler, DistanceInTheDisplayUnit) {
  {
    // (0, 0) to (3, 4) map metres.
    ShownView h;
    const RulerSeen s = Measure(h, {0, 200}, {3, 196});
    EXPECT_EQ(s.dialogs, 1);
    EXPECT_EQ(s.distance, "5.000");
    EXPECT_EQ(s.caption, "Distance (Meter)");
    EXPECT_EQ(s.firstY, "0.000");
    EXPECT_EQ(s.xCaption, "   X");
    // One use ends the tool and its band.
    EXPECT_FALSE(h.view->m_bRulerMode);
    EXPECT_FALSE(h.view->m_bRulerStarted);
    EXPECT_EQ(h.view->m_pRulerBitmap, nullptr);
    EXPECT_TRUE(h.view->m_rcRulerSave.IsRectEmpty());
  }
  {
    // 6000 ft across 100 pixels, shown in miles.
    ShownView h;
    h.doc.m_dUnitFactor = 0.3048;
    h.doc.m_WorldExtent = CDataGeo(200 * 18.288, 200 * 18.288);
    const RulerSeen s = Measure(h, {0, 100}, {100, 100});
    EXPECT_EQ(s.distance, "1.136");
    EXPECT_EQ(s.caption, "Distance (Miles)");
  }
  {
    // 2 km in metres shows kilometres.
    ShownView h;
    h.doc.m_WorldExtent = CDataGeo(4000, 4000);
    const RulerSeen s = Measure(h, {0, 100}, {100, 100});
    EXPECT_EQ(s.distance, "2.000");
    EXPECT_EQ(s.caption, "Distance (KMs)");
  }
}

TEST(ViewRuler, BandIsDrawnAndPutBack) {
  ShownView h;
  h.view->m_bRulerMode = TRUE;
  h.Press({10, 10});
  h.Move({60, 10});
  // The dotted band lies on the view, and its background is kept.
  const QImage& shown = h.view->Surface();
  int blue = 0;
  for (int x = 10; x < 60; ++x) blue += Pixel(shown, x, 10) == Rgb(0, 0, 255);
  EXPECT_GT(blue, 10);
  EXPECT_LT(blue, 50);
  EXPECT_EQ(h.view->m_rcRulerSave, CRect(9, 9, 61, 11));
  ASSERT_NE(h.view->m_pRulerBitmap, nullptr);
  // Moving back restores the part the band no longer covers.
  h.Move({20, 10});
  EXPECT_NE(Pixel(h.view->Surface(), 50, 10), Rgb(0, 0, 255));
  platform::ModalScript script;
  script.OnDialog([](QDialog&) { return IDCANCEL; });
  h.Release({20, 10});
}

TEST(ViewRuler, PointsOutsideTheViewEndTheTool) {
  ShownView h;
  platform::ModalScript script;
  h.view->m_bRulerMode = TRUE;
  h.Press({-5, 10});
  EXPECT_FALSE(h.view->m_bRulerStarted);
  h.Release({-5, 10});
  h.view->m_bRulerMode = TRUE;
  h.Press({5, 10});
  h.Release({500, 10});
  EXPECT_EQ(script.Messages(),
            (std::vector<std::string>{"The 1st Point Is Out of View!", "The 2nd Point Is Out of View!",
                                      "The 2nd Point Is Out of View!"}));
  EXPECT_FALSE(h.view->m_bRulerMode);
}

TEST(RulerDlg, CalculationMeasuresTypedPoints) {
  // Degrees: metres along the sphere, six decimals, whatever the unit.
  CRulerDlg dlg;
  dlg.m_bProjected = FALSE;
  dlg.m_strFirstY = "45.5";
  dlg.m_strFirstX = "-73.6";
  dlg.m_strSecondY = "45.52";
  dlg.m_strSecondX = "-73.55";
  dlg.m_strDistanceCaption = "Distance (Feet)";
  platform::ModalScript script;
  QString shown;
  script.OnDialog([&](QDialog& d) {
    d.findChild<QPushButton*>(QString::number(CRulerDlg::IDC_CALCULATION))->click();
    shown = EditText(d, CRulerDlg::IDC_DISTANCE);
    return IDOK;
  });
  dlg.DoModal();
  EXPECT_EQ(dlg.m_strDistanceCaption, "Distance (Feet)");
  ASSERT_EQ(shown.toStdString(), dlg.m_strDistance);
  EXPECT_EQ(shown.split('.').value(1).size(), 6);
  // geod on the same sphere, with the coordinates as the dialog parsed
  // them (floats).
  char input[200];
  std::snprintf(input, sizeof input, "%.9f %.9f %.9f %.9f\n", double(45.5f), double(-73.6f), double(45.52f),
                double(-73.55f));
  const std::string out = testsupport::RunTool("geod", {"+a=6378137", "+b=6378137", "-I", "+units=m", "-f", "%.6f"}, input);
  double az1 = 0, az2 = 0, metres = -1;
  ASSERT_EQ(std::sscanf(out.c_str(), "%lf %lf %lf", &az1, &az2, &metres), 3) << out;
  EXPECT_NEAR(std::strtod(dlg.m_strDistance.c_str(), nullptr), metres, 2e-3);
}

// ---- point selection ----

TEST(ViewSelect, EitherDragDirectionSplitsTheSameSamples) {
  // Samples at world (y, x); the box from (40, 40) to (100, 100) holds
  // three of them, bounds included.
  const std::vector<std::pair<double, double>> samples = {{50, 50}, {100, 40}, {40, 100}, {150, 50}, {50, 150}};
  std::vector<std::vector<std::pair<double, double>>> split;
  for (auto [from, to] : {std::pair{QPoint(40, 160), QPoint(100, 100)}, std::pair{QPoint(100, 100), QPoint(40, 160)}}) {
    ShownView h;
    h.doc.m_bClustering = TRUE;
    h.doc.m_ApList.push_back(Channel(1, samples));
    h.doc.m_nSelectedAp = 0;
    h.view->OnCmdMsg(ID_SELECT_POINTS, CmdCode::Command, nullptr);
    ASSERT_TRUE(h.view->m_bSelectMode);
    platform::ModalScript script;
    script.OnDialog([](QDialog& d) {
      d.findChild<QLineEdit*>()->setText("Part");
      return IDOK;
    });
    h.Press(from);
    h.Move(to);
    EXPECT_EQ(h.view->m_rcSelectSave,
              CRect(std::min(from.x(), to.x()) - 1, std::min(from.y(), to.y()) - 1,
                    std::max(from.x(), to.x()) + 1, std::max(from.y(), to.y()) + 1));
    h.Release(to);
    ASSERT_EQ(h.doc.m_ApList.size(), 2u);
    EXPECT_EQ(h.doc.m_ApList[1].m_strName, "Part");
    std::vector<std::pair<double, double>> got;
    for (const CData& d : h.doc.m_ApList[1].m_Data) got.emplace_back(d.m_dLat, d.m_dLon);
    split.push_back(got);
    EXPECT_FALSE(h.view->m_bSelectMode);
    EXPECT_EQ(h.view->m_pSelectBitmap, nullptr);
    EXPECT_TRUE(h.view->m_rcSelectSave.IsRectEmpty());
  }
  EXPECT_EQ(split[0], (std::vector<std::pair<double, double>>{{50, 50}, {100, 40}, {40, 100}}));
  EXPECT_EQ(split[0], split[1]);
}

TEST(ViewSelect, SecondCornerOutsideSplitsNothing) {
  ShownView h;
  h.doc.m_bClustering = TRUE;
  h.doc.m_ApList.push_back(Channel(1, {{50, 50}, {150, 150}}));
  h.view->m_bSelectMode = TRUE;
  platform::ModalScript script;
  h.Press({10, 10});
  h.Release({10, 300});
  EXPECT_EQ(script.Messages(), std::vector<std::string>{"The 2nd Point Is Out of View!"});
  EXPECT_EQ(h.doc.m_ApList.size(), 1u);
  EXPECT_FALSE(h.view->m_bSelectMode);
}

// ---- moving a station ----

TEST(ViewMoveBs, DragParksThenDropsTheStation) {
  ShownView h;
  h.doc.m_bCoverageValid = h.doc.m_bCoverageComputed = h.doc.m_bShowContour = TRUE;
  h.doc.m_ApList.push_back(Channel(1, {{50, 50}}));
  h.doc.m_ApList[0].m_geoBs = CDataGeo(100, 100);  // pixel (100, 100)
  h.view->OnCmdMsg(ID_MOVE_BASE_STATION, CmdCode::Command, nullptr);
  ASSERT_TRUE(h.view->m_bMoveBsMode);
  h.Press({101, 99});
  EXPECT_EQ(h.view->m_nHitBs, 0);
  EXPECT_EQ(h.doc.m_SavedBsPos.m_dLat, 100);
  EXPECT_LT(h.doc.m_ApList[0].m_geoBs.m_dLat, -1e6);  // parked off the map
  EXPECT_FALSE(h.doc.m_bCoverageValid || h.doc.m_bCoverageComputed || h.doc.m_bShowContour ||
               h.doc.m_bShowCoverage);
  h.Move({150, 50});
  EXPECT_EQ(h.view->m_rcDragSave, CRect(134, 34, 166, 66));
  h.Move({5, 195});  // held inside the client
  EXPECT_EQ(h.view->m_rcDragSave, CRect(0, 179, 21, 201));
  h.Release({150, 50});
  EXPECT_EQ(h.doc.m_ApList[0].m_geoBs.m_dLat, 150);
  EXPECT_EQ(h.doc.m_ApList[0].m_geoBs.m_dLon, 150);
  EXPECT_FALSE(h.view->m_bMoveBsMode);
  EXPECT_EQ(h.view->m_nHitBs, -1);
  EXPECT_EQ(h.view->m_pDragBitmap, nullptr);
  EXPECT_TRUE(h.view->m_rcDragSave.IsRectEmpty());
}

// The refit of a dropped station runs on the interface thread: the wait
// cursor stands while it works and goes when it ends.
TEST(ViewMoveBs, DropShowsTheWaitCursorWhileTheChannelIsRefitted) {
  ShownView h;
  struct CursorPanes : CPanesLink {
    // Asked for by the refit as it starts.
    CProgressDialog* PanelProgress() override {
      const QCursor* cursor = QApplication::overrideCursor();
      shape = cursor ? cursor->shape() : Qt::ArrowCursor;
      ++asked;
      return nullptr;
    }
    Qt::CursorShape shape = Qt::ArrowCursor;
    int asked = 0;
  } panes;
  h.doc.m_pPanes = &panes;
  h.doc.m_bProcessed = TRUE;
  CAPInfo ap = Channel(1, {{50, 50}});
  for (int k = 0; k < 30; ++k) {
    CData mean;
    mean.m_dLat = 10 + 5 * k;
    mean.m_dLon = 20 + 3 * k;
    mean.m_dValue = -40 - k;
    ap.m_LocalMeans.push_back(mean);
  }
  h.doc.m_ApList.push_back(ap);
  h.doc.m_ApList[0].m_geoBs = CDataGeo(100, 100);
  h.view->OnCmdMsg(ID_MOVE_BASE_STATION, CmdCode::Command, nullptr);
  h.Press({100, 100});
  ASSERT_EQ(h.view->m_nHitBs, 0);
  platform::ModalScript script;  // answers the message of a refused position
  h.Release({150, 50});
  EXPECT_EQ(panes.asked, 1);
  EXPECT_EQ(panes.shape, Qt::WaitCursor);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  h.doc.m_pPanes = nullptr;
}

TEST(ViewMoveBs, PressAwayFromAStationChangesNothing) {
  ShownView h;
  h.doc.m_ApList.push_back(Channel(1, {{50, 50}}));
  h.doc.m_ApList[0].m_geoBs = CDataGeo(100, 100);
  h.view->m_bMoveBsMode = TRUE;
  h.Press({20, 20});
  h.Release({30, 30});
  EXPECT_EQ(h.doc.m_ApList[0].m_geoBs.m_dLat, 100);
  EXPECT_TRUE(h.view->m_bMoveBsMode);
  EXPECT_TRUE(h.doc.m_bShowCoverage);
}

TEST(ViewMoveBs, ChannelListShrunkDuringTheDragDropsNothing) {
  ShownView h;
  h.doc.m_ApList.push_back(Channel(1, {{50, 50}}));
  h.doc.m_ApList[0].m_geoBs = CDataGeo(100, 100);
  h.view->m_bMoveBsMode = TRUE;
  h.Press({100, 100});
  h.doc.m_ApList.clear();  // a reload while the button is held
  h.Move({120, 120});
  h.Release({120, 120});
  EXPECT_EQ(h.view->m_nHitBs, -1);
}

TEST(ViewMoveBs, LostButtonUpPutsTheStationBack) {
  ShownView h;
  h.doc.m_ApList.push_back(Channel(1, {{50, 50}}));
  h.doc.m_ApList[0].m_geoBs = CDataGeo(100, 100);
  h.view->m_bMoveBsMode = TRUE;
  h.Press({100, 100});
  h.Move({120, 120});
  ASSERT_LT(h.doc.m_ApList[0].m_geoBs.m_dLat, -1e6);
  // The button up went elsewhere; the next move comes without the button.
  QMouseEvent move(QEvent::MouseMove, QPointF(130, 130), h.view->mapToGlobal(QPointF(130, 130)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(h.view.get(), &move);
  EXPECT_EQ(h.doc.m_ApList[0].m_geoBs.m_dLat, 100);
  EXPECT_EQ(h.doc.m_ApList[0].m_geoBs.m_dLon, 100);
  EXPECT_EQ(h.view->m_nHitBs, -1);
  EXPECT_EQ(h.view->m_pDragBitmap, nullptr);
  // The tool is still there for another try.
  EXPECT_TRUE(h.view->m_bMoveBsMode);
}

TEST(ViewRuler, LostButtonUpWipesTheBand) {
  ShownView h;
  h.view->m_bRulerMode = TRUE;
  h.Press({10, 10});
  h.Move({60, 10});
  ASSERT_EQ(Pixel(h.view->Surface(), 10, 10), Rgb(0, 0, 255));
  QMouseEvent move(QEvent::MouseMove, QPointF(70, 10), h.view->mapToGlobal(QPointF(70, 10)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(h.view.get(), &move);
  EXPECT_NE(Pixel(h.view->Surface(), 10, 10), Rgb(0, 0, 255));
  EXPECT_FALSE(h.view->m_bRulerStarted);
  EXPECT_EQ(h.view->m_pRulerBitmap, nullptr);
}

// ---- right button ----

TEST(ViewMarkerPicture, RightClickChoosesTheMarker) {
  ShownView h;
  h.doc.m_ApList.push_back(Channel(1, {{50, 50}}));
  h.doc.m_ApList[0].m_geoBs = CDataGeo(100, 100);
  h.doc.m_bShowBsMarkers = FALSE;  // works with markers hidden too
  h.view->m_bZoomInMode = TRUE;    // and whatever the tool
  platform::ModalScript script;
  int shownIndex = -1;
  script.OnDialog([&](QDialog& d) {
    auto& pic = dynamic_cast<CDialogBspic&>(d);
    shownIndex = pic.m_nIndex;
    const CPoint at = CDialogBspic::PictureOrigin(3);
    QTest::mouseClick(&pic, Qt::LeftButton, {}, QPoint(at.x + 16, at.y + 16));
    return IDOK;
  });
  h.Click({100, 100}, Qt::RightButton);
  EXPECT_EQ(shownIndex, 0);
  EXPECT_EQ(h.doc.m_ApList[0].m_nBsBitmapIndex, 3);
  EXPECT_EQ(h.doc.m_ApList[0].m_nBsBitmap, CDialogBspic::kIconIds[3]);
  EXPECT_EQ(h.view->m_nHitBs, -1);
  EXPECT_EQ(h.view->m_dViewX1, 1);  // the zoom tool did not act

  // Cancel keeps the marker; away from a station nothing opens.
  script.OnDialog([](QDialog&) { return IDCANCEL; });
  h.Click({100, 100}, Qt::RightButton);
  EXPECT_EQ(h.doc.m_ApList[0].m_nBsBitmapIndex, 3);
  h.Click({10, 10}, Qt::RightButton);
  EXPECT_EQ(script.Requests().size(), 2u);
}

// ---- position read-out ----

TEST(ViewReadout, StatusTextByState) {
  struct Case {
    const char* name;
    std::function<void(CPlenvarDoc&)> setup;
    QPoint at;
    std::string expected;
  };
  auto coverage = [](CPlenvarDoc& d) {
    // Data area (50, 50)..(150, 150), a 3 x 3 power grid numbered by cell.
    d.m_bCoverageValid = TRUE;
    d.m_DataOrigin = CDataGeo(50, 50);
    d.m_DataExtent = CDataGeo(100, 100);
    d.m_nGridRows = d.m_nGridCols = 3;
    d.m_nGraphType = 1;
    d.m_PowerGrid = {-50, -51, -52, -53, -54, -55, -56, -57, -58.7};
    d.m_SnrGrid = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  };
  const Case cases[] = {
      {"nothing loaded", [](CPlenvarDoc& d) { d.m_bDataLoaded = FALSE; }, {5, 7}, "(X = 5, Y =  7)"},
      {"nothing loaded, outside", [](CPlenvarDoc& d) { d.m_bDataLoaded = FALSE; }, {5, 700}, ""},
      {"metres", [](CPlenvarDoc&) {}, {5, 7}, "(X = 5.000, Y = 193.000)"},
      {"feet", [](CPlenvarDoc& d) { d.m_dUnitFactor = 0.5; }, {5, 7}, "(X = 10.000, Y = 386.000)"},
      {"outside", [](CPlenvarDoc&) {}, {5, 700}, ""},
      // Degrees asked for on a map without a usable transform: map metres,
      // and no message box on every move.
      {"lat/lon, no transform", [](CPlenvarDoc& d) { d.m_bLatLon = 1; }, {5, 7}, "(Lon = 5.00000, Lat = 193.00000)"},
      {"power", coverage, {150, 50}, "(X = 150.000, Y = 150.000, Power = -58 dBm)"},
      {"power, lower left", coverage, {50, 150}, "(X = 50.000, Y = 50.000, Power = -50 dBm)"},
      {"snr", [&](CPlenvarDoc& d) { coverage(d); d.m_nGraphType = 2; }, {100, 150},
       "(X = 100.000, Y = 50.000, SNR = 4 dB)"},
      {"no coverage", coverage, {20, 20}, "No coverage! (X = 20.000, Y = 180.000)"},
      {"other graph", [&](CPlenvarDoc& d) { coverage(d); d.m_nGraphType = 0; }, {100, 100}, ""},
      // A grid shorter than its stated size reads nothing past its end.
      {"short grid", [&](CPlenvarDoc& d) { coverage(d); d.m_PowerGrid.resize(4); }, {150, 50}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShownView h;
    c.setup(h.doc);
    platform::ModalScript script;
    h.Move(c.at + QPoint(1, 1));  // a move to where the mouse already is sends nothing
    h.Move(c.at);
    EXPECT_EQ(h.view->m_strMousePosition, c.expected);
    EXPECT_TRUE(script.Requests().empty());
  }
}

// Under a resting mouse the read-out follows the document and the view:
// each change is shown by the repaint it asks for, not by the next move.
TEST(ViewReadout, FollowsTheDocumentUnderARestingMouse) {
  ShownView h;
  h.doc.m_bCoverageValid = TRUE;
  h.doc.m_DataOrigin = CDataGeo(50, 50);
  h.doc.m_DataExtent = CDataGeo(100, 100);
  h.doc.m_nGridRows = h.doc.m_nGridCols = 3;
  h.doc.m_nGraphType = 1;
  h.doc.m_PowerGrid = {-50, -51, -52, -53, -54, -55, -56, -57, -58};
  h.doc.m_SnrGrid = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  h.Move({101, 151});
  h.Move({100, 150});
  ASSERT_EQ(h.view->m_strMousePosition, "(X = 100.000, Y = 50.000, Power = -53 dBm)");
  const struct {
    const char* change;
    std::function<void(CPlenvarDoc&, CPlenvarView&)> make;
    std::string shown;
  } steps[] = {
      {"another quantity", [](CPlenvarDoc& d, CPlenvarView&) { d.m_nGraphType = 2; },
       "(X = 100.000, Y = 50.000, SNR = 4 dB)"},
      {"results dropped", [](CPlenvarDoc& d, CPlenvarView&) { d.m_bCoverageValid = FALSE; }, "(X = 100.000, Y = 50.000)"},
      {"another unit", [](CPlenvarDoc& d, CPlenvarView&) { d.m_dUnitFactor = 0.5; }, "(X = 200.000, Y = 100.000)"},
      {"scrolled right", [](CPlenvarDoc&, CPlenvarView& v) { v.m_dViewX0 += 0.5, v.m_dViewX1 += 0.5; },
       "(X = 400.000, Y = 100.000)"},
  };
  for (const auto& step : steps) {
    step.make(h.doc, *h.view);
    h.doc.UpdateAllViews();
    // The repaint comes from the event loop.
    testsupport::WaitFor([&] { return h.view->m_strMousePosition == step.shown; }, 2000);
    EXPECT_EQ(h.view->m_strMousePosition, step.shown) << step.change;
  }
}

// ---- hover callout ----

TEST(ViewHover, CalloutNamesTheCoveringChannelsAndAvoidsTheEdges) {
  ShownView h(600);  // room for the callout on either side
  h.doc.m_bProcessed = TRUE;
  for (int n : {3, 7}) {
    CAPInfo ap = Channel(n, {{20, 580}});
    CData mean;
    mean.m_dLat = 20;
    mean.m_dLon = 580;
    mean.m_dValue = -70 - n;
    ap.m_LocalMeans.push_back(mean);
    h.doc.m_ApList.push_back(ap);
  }
  h.doc.m_ApList.push_back(Channel(9, {}));
  h.doc.m_ApList.back().m_bSelected = 0;
  h.view->OnCmdMsg(ID_INFO_WINDOW, CmdCode::Command, nullptr);
  ASSERT_TRUE(h.view->m_bInfoWindow);
  platform::ModalScript script;  // no map transform: nothing may ask

  // Near the lower right corner: to the left of and above the mouse.
  h.Move({580, 580});
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.view->m_wndInfo.IsWindowVisible(); }, 3000));
  const std::string& text = h.view->m_strInfoText;
  EXPECT_NE(text.find("X(m) = 580.000, Y(m) = 20.000 \n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n -73 dBm  3   2403.0000 MHz, AP3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n -77 dBm  7   2407.0000 MHz, AP7\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\n 2 selected channels cover this point \n")) << text;
  const QRect g = h.view->m_wndInfo.geometry();
  EXPECT_EQ(g.right(), 580 - 1 - 1);
  EXPECT_EQ(g.bottom(), 580 - 1 - 1);
  EXPECT_EQ(h.view->m_ptLastMouse, CPoint(580, 580));

  // Moving away hides it; resting far from every channel says so.
  h.Move({20, 20});
  EXPECT_FALSE(h.view->m_wndInfo.IsWindowVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.view->m_wndInfo.IsWindowVisible(); }, 3000));
  EXPECT_TRUE(h.view->m_strInfoText.ends_with("\n No selected channel covers this point\n"));
  const QRect g2 = h.view->m_wndInfo.geometry();
  EXPECT_EQ(g2.left(), 21);
  EXPECT_EQ(g2.top(), 21);
  EXPECT_TRUE(script.Requests().empty());
}
