// The view's tools driven by real mouse events on the started program.
#include <QComboBox>
#include <QPrinter>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "projector/projectionfile.h"
#include "projector/resource.h"
#include "projectorfixture.h"

using namespace projtest;
using projector::CTessmarkView;

namespace {

class ViewToolsTest : public ProjectorTest {
 protected:
  // A map with six points placed and a valid projection.
  void Georeference() {
    // A failed ASSERT_TRUE here only returns from Georeference; the calling test carries on, so
    // the tests that call it check m_bProjectionValid again where it matters.
    LoadMap(m_area, m_marks);
    platform::ModalScript script;
    PlacePoints(m_area, m_marks, script);
    ASSERT_TRUE(m_doc->m_bProjectionValid);
    // ID_SET_POINTS toggles the tool, so this second run switches it off and later clicks in a
    // test no longer place points.
    m_frame->ExecuteCommand(projector::ID_SET_POINTS);  // tool off again
  }
  // Screen position of a landmark found by its colour in the drawn view. The optional is
  // dereferenced unchecked, so the landmark must be visible at the current zoom.
  QPoint At(int landmark) { return *Locate(*m_view, m_marks[landmark].colour); }
  std::string Pane(int i) { return m_frame->Pane(i)->text().toStdString(); }

  MapArea m_area;
  // Initialised from m_area, which works only because m_area is declared first and so is built
  // first.
  std::vector<Landmark> m_marks = SixLandmarks(m_area);
};

TEST_F(ViewToolsTest, SetPointsStoresTheClickedPlaceAndTheTypedPositionOrNothingOnCancel) {
  LoadMap(m_area, m_marks);
  m_frame->ExecuteCommand(projector::ID_SET_POINTS);
  const Landmark& m = m_marks[2];
  const QPoint at = *Locate(*m_view, m.colour);

  platform::ModalScript script;
  // The cancelled dialog must leave the document untouched.
  script.OnDialog([](QDialog&) { return IDCANCEL; });
  Click(m_view, at);
  EXPECT_TRUE(m_doc->m_Points.empty());

  AnswerPosition(script, 52.2297, -13.4);
  Click(m_view, at);
  ASSERT_EQ(m_doc->m_Points.size(), 1u);
  const projector::CDataGeo& p = m_doc->m_Points[0];
  // Typed values pass through a 32-bit float.
  EXPECT_DOUBLE_EQ(p.m_dGeo1, double(52.2297f) * 3600);
  EXPECT_DOUBLE_EQ(p.m_dGeo2, double(-13.4f) * 3600);
  // The fraction of the picture under the click, y from the bottom.
  EXPECT_NEAR(p.m_dX, (m.column + 0.5) / m_area.width, 1.0 / m_area.width);
  EXPECT_NEAR(p.m_dY, 1 - (m.row + 0.5) / m_area.height, 1.0 / m_area.height);
  EXPECT_FALSE(m_doc->m_bProjectionValid);
  EXPECT_EQ(script.Messages().size(), 0u);  // five points short of a fit
}

TEST_F(ViewToolsTest, TheChosenInputFormTakesDegreesMinutesAndSeconds) {
  LoadMap(m_area, m_marks);
  platform::ModalScript script;
  script.OnDialog([](QDialog& d) {
    // Index 1 of the input options combo box selects the degrees-minutes-seconds form.
    d.findChild<QComboBox*>()->setCurrentIndex(1);
    return IDOK;
  });
  m_frame->ExecuteCommand(projector::ID_INPUT_OPTIONS);
  ASSERT_EQ(m_doc->m_nInputOption, 1);
  m_frame->ExecuteCommand(projector::ID_SET_POINTS);
  const auto fill = [](QDialog& d, std::vector<const char*> texts) {
    // Object names of the six line edits: latitude degrees, minutes and seconds, then longitude
    // degrees, minutes and seconds, in the order `fill` takes its texts.
    const int ids[] = {1010, 1005, 1006, 1007, 1008, 1009};
    for (int i = 0; i < 6; ++i) d.findChild<QLineEdit*>(QString::number(ids[i]))->setText(texts[i]);
  };
  script.OnDialog([&](QDialog& d) {
    fill(d, {"-33", "30", "0", "10", "75", "0"});
    return IDOK;
  });
  Click(m_view, At(0));
  ASSERT_EQ(m_doc->m_Points.size(), 1u);
  // -33 degrees and 30 minutes give -33.5: the sign covers the whole value, not just the degrees.
  EXPECT_DOUBLE_EQ(m_doc->m_Points[0].m_dGeo1, -33.5 * 3600);
  // 10 degrees and 75 minutes give 11.25, so minutes above 59 are accepted and carried into the
  // degrees.
  EXPECT_DOUBLE_EQ(m_doc->m_Points[0].m_dGeo2, 11.25 * 3600);
  // Editing shows the same form filled with the point's position.
  m_frame->ExecuteCommand(projector::ID_SET_POINTS);
  std::vector<std::string> shown;
  script.OnDialog([&](QDialog& d) {
    for (int id : {1010, 1005, 1006}) shown.push_back(d.findChild<QLineEdit*>(QString::number(id))->text().toStdString());
    return IDCANCEL;
  });
  QTest::mouseDClick(m_view, Qt::LeftButton, {}, At(0));
  // Whole degrees and minutes come back as typed, while seconds are shown with two decimals.
  EXPECT_EQ(shown, (std::vector<std::string>{"-33", "30", "0.00"}));
  EXPECT_DOUBLE_EQ(m_doc->m_Points[0].m_dGeo1, -33.5 * 3600);
}

TEST_F(ViewToolsTest, MouseOverAGeoreferencedMapShowsItsPositionInThePanes) {
  Georeference();
  const Landmark& m = m_marks[2];
  Hover(m_view, At(2));
  const double latitude = m_area.Latitude(m.row + 0.5);
  const double longitude = m_area.Longitude(m.column + 0.5);
  double shownLon = 0, shownLat = 0;
  // Pane 2 holds "(longitude, latitude)" in decimal degrees. The tolerance is two pixels' worth of
  // the area's span.
  ASSERT_EQ(std::sscanf(Pane(2).c_str(), "(%lf, %lf)", &shownLon, &shownLat), 2) << Pane(2);
  EXPECT_NEAR(shownLat, latitude, 2 * (m_area.north - m_area.south) / m_area.height);
  EXPECT_NEAR(shownLon, longitude, 2 * (m_area.east - m_area.west) / m_area.width);
  // Pane 1 shows the raw client pixel under the mouse.
  EXPECT_EQ(Pane(1), QString("(%1, %2)").arg(At(2).x()).arg(At(2).y()).toStdString());
  const projector::DegMinSec lat = projector::SplitDegrees(shownLat);
  // Pane 3 holds the same position in degrees, minutes and seconds, longitude first. For this area
  // its degrees begin at 13, padded to width three.
  EXPECT_EQ(Pane(3).rfind("( 13-", 0), 0u) << Pane(3);
  // The latitude's minutes are written with two digits, zero-padded.
  EXPECT_NE(Pane(3).find(QString(", %1-%2-").arg(lat.degrees).arg(lat.minutes, 2, 10, QChar('0')).toStdString()),
            std::string::npos)
      << Pane(3);
  // Pane 4 stays empty while no distance is being measured.
  EXPECT_EQ(Pane(4), "");

  // The mouse rests while the view and then the document change: the
  // panes follow at the repaint, without waiting for the next move.
  const std::string pixel = Pane(1), degrees = Pane(2);
  // The resize changes the picture's scale, so the same client pixel now lies over another map
  // position.
  m_frame->resize(800, 600);
  EXPECT_TRUE(testsupport::WaitFor([&] { return Pane(2) != degrees; }, 2000)) << Pane(2);
  EXPECT_EQ(Pane(1), pixel);
  // Five points are too few for a projection.
  m_frame->ExecuteCommand(projector::ID_DELETE_POINT);
  platform::ModalScript script;
  script.Answer(IDYES);
  // Deleting landmark 4 after a yes leaves five points, and the refit fails.
  Click(m_view, At(4));
  ASSERT_FALSE(m_doc->m_bProjectionValid);
  // Without a projection the panes keep their last texts, through the
  // repaint and the mouse's next moves.
  QTest::qWait(50);
  const std::vector<std::string> last = {Pane(1), Pane(2), Pane(3)};
  EXPECT_FALSE(last[1].empty());
  // Moving onto another landmark must not refresh the panes either.
  Hover(m_view, At(0));
  m_view->repaint();
  QTest::qWait(50);
  EXPECT_EQ((std::vector<std::string>{Pane(1), Pane(2), Pane(3)}), last);
}

TEST_F(ViewToolsTest, MovingAPointDropsItWhereTheButtonComesUpAndRefits) {
  Georeference();
  m_frame->ExecuteCommand(projector::ID_MOVE_POINTS);
  const QPoint from = At(0);
  const QPoint to = from + QPoint(40, 25);
  const projector::CDataGeo before = m_doc->m_Points[0];
  platform::ModalScript script;
  QTest::mousePress(m_view, Qt::LeftButton, {}, from);
  QTest::mouseMove(m_view, to);
  // The tool carries the point itself: the document keeps it until the drop.
  EXPECT_EQ(m_doc->m_Points[0].m_dX, before.m_dX);
  EXPECT_EQ(m_doc->m_Points[0].m_dY, before.m_dY);
  QTest::mouseRelease(m_view, Qt::LeftButton, {}, to);
  double u = 0, v = 0;
  // ClientToMap gives the picture fractions under the release pixel, and the dropped point must
  // store exactly these.
  ASSERT_TRUE(m_view->ClientToMap(CPoint(to.x(), to.y()), u, v));
  EXPECT_DOUBLE_EQ(m_doc->m_Points[0].m_dX, u);
  EXPECT_DOUBLE_EQ(m_doc->m_Points[0].m_dY, v);
  // The point no longer agrees with the others: the refit lists it.
  ASSERT_EQ(script.Messages().size(), 1u);
  // The message lists the points that disagree with the refit.
  EXPECT_NE(script.Messages()[0].find("The following points cause"), std::string::npos);
  EXPECT_FALSE(m_doc->m_bProjectionValid);
}

TEST_F(ViewToolsTest, AMoveEndsWithThePointInPlaceWhenTheCaptureIsLost) {
  Georeference();
  const projector::CDataGeo before = m_doc->m_Points[3];
  m_frame->ExecuteCommand(projector::ID_MOVE_POINTS);
  QTest::mousePress(m_view, Qt::LeftButton, {}, At(3));
  ASSERT_EQ(m_view->m_nSelected, 3);
  // Another window takes the mouse.
  QWidget other;
  other.show();
  // Grabbing the mouse for another widget takes the capture from the view while its button is
  // still down.
  other.grabMouse();
  // WaitFor polls for up to 2000 ms until the view has cancelled the selection.
  EXPECT_TRUE(testsupport::WaitFor([&] { return m_view->m_nSelected == -1; }, 2000));
  other.releaseMouse();
  EXPECT_EQ(m_doc->m_Points[3].m_dX, before.m_dX);
  EXPECT_EQ(m_doc->m_Points[3].m_dY, before.m_dY);
  EXPECT_EQ(m_view->m_nSelected, -1);
  // A later release no longer drops anything anywhere.
  platform::ModalScript script;
  QTest::mouseRelease(m_view, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(m_doc->m_Points[3].m_dX, before.m_dX);
  // The projection stays valid because no refit ran.
  EXPECT_TRUE(m_doc->m_bProjectionValid);
}

TEST_F(ViewToolsTest, DeleteAsksFirstAndRefitsOnYes) {
  Georeference();
  m_frame->ExecuteCommand(projector::ID_DELETE_POINT);
  platform::ModalScript script;
  script.Answer(IDNO);
  Click(m_view, At(4));
  // Answering no keeps all six points.
  EXPECT_EQ(m_doc->m_Points.size(), 6u);
  script.Answer(IDYES);
  Click(m_view, At(4));
  ASSERT_EQ(m_doc->m_Points.size(), 5u);
  const auto requests = script.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].text, "Delete this point?");
  EXPECT_EQ(requests[0].caption, "Point Deletion");
  // The question is a yes/no box with a question icon.
  EXPECT_EQ(requests[0].type, UINT(MB_YESNO | MB_ICONQUESTION));
  EXPECT_FALSE(m_doc->m_bProjectionValid);  // five points are too few
  // A click beside every point asks nothing.
  Click(m_view, QPoint(3, 3));
  EXPECT_EQ(script.Requests().size(), 2u);
}

TEST_F(ViewToolsTest, DoubleClickEditsAPointsPosition) {
  Georeference();
  const Landmark& m = m_marks[1];
  platform::ModalScript script;
  std::string shownLatitude;
  script.OnDialog([&](QDialog& d) {
    // Field 1001 holds the latitude in decimal degrees.
    shownLatitude = d.findChild<QLineEdit*>("1001")->text().toStdString();
    d.findChild<QLineEdit*>("1001")->setText("52.5");
    return IDOK;
  });
  QTest::mouseDClick(m_view, Qt::LeftButton, {}, At(1));
  // The shown latitude is the stored value passed through float and printed with five decimals.
  EXPECT_EQ(shownLatitude, QString::number(double(float(m_area.Latitude(m.row + 0.5))), 'f', 5).toStdString());
  EXPECT_DOUBLE_EQ(m_doc->m_Points[1].m_dGeo1, 52.5 * 3600);
  EXPECT_FALSE(m_doc->m_bProjectionValid);  // the point now disagrees
}

TEST_F(ViewToolsTest, HitTestTakesPointsWithinThreePixels) {
  Georeference();
  CPoint p;
  ASSERT_TRUE(m_view->MapToClient(m_doc->m_Points[2].m_dX, m_doc->m_Points[2].m_dY, p));
  const struct {
    int dx, dy, expected;
  } cases[] = {{0, 0, 2}, {3, 3, 2}, {-3, -3, 2}, {4, 0, -1}, {0, 4, -1}, {-4, 0, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(m_view->HitTestPoint(CPoint(p.x + c.dx, p.y + c.dy)), c.expected) << c.dx << "," << c.dy;
}

TEST_F(ViewToolsTest, ZoomingStepsTheWindowAndScrollsIt) {
  LoadMap(m_area, m_marks);
  const QPoint centre(m_view->width() / 2, m_view->height() / 2);
  m_frame->ExecuteCommand(projector::ID_ZOOM_OUT);
  Hover(m_view, centre + QPoint(1, 1));
  // The zoom tool shows its own bitmap cursor over the view.
  EXPECT_EQ(m_view->cursor().shape(), Qt::BitmapCursor);
  // Each zoom-out click widens the window by 1.25: 1.25, then 1.5625 = 1.25², up to 5.96 = 1.25⁸.
  // The ninth click returns to the whole picture, width 1.
  const double widths[] = {1.25, 1.5625, 1.953125, 2.44140625, 3.0517578125, 3.814697265625,
                           4.76837158203125, 5.9604644775390625, 1.0};
  for (double w : widths) {
    Click(m_view, centre);
    EXPECT_NEAR(m_view->m_dWinRight - m_view->m_dWinLeft, w, 1e-12);
  }
  // The far zoom-out stays inside its limits.
  EXPECT_GE(m_view->m_dWinLeft, 0.0);

  m_frame->ExecuteCommand(projector::ID_ZOOM_IN);
  EXPECT_FALSE(m_view->m_bZoomOut);
  Click(m_view, centre);
  // A zoom-in click shrinks the window to 0.8, which is 1/1.25 of the picture.
  EXPECT_NEAR(m_view->m_dWinRight - m_view->m_dWinLeft, 0.8, 1e-12);
  QApplication::processEvents();
  m_view->Invalidate();
  m_view->UpdateWindow();
  // The first scroll bar under the frame is taken as the vertical one.
  QScrollBar* vertical = m_frame->findChildren<QScrollBar*>().front();
  EXPECT_TRUE(vertical->isVisible());

  // Scrolled to the bottom the window rests on the picture's lower edge.
  m_view->OnVScroll(SB_BOTTOM, 0);
  // SB_BOTTOM sets bottom 0 and top 0.8, so window y counts up from the picture's lower edge.
  EXPECT_NEAR(m_view->m_dWinBottom, 0.0, 1e-12);
  EXPECT_NEAR(m_view->m_dWinTop, 0.8, 1e-12);
  m_view->OnHScroll(SB_TOP, 0);
  EXPECT_NEAR(m_view->m_dWinLeft, 0.0, 1e-12);

  // Below a tenth of the picture the next zoom-in shows all of it again.
  for (int i = 0; i < 10; ++i) Click(m_view, centre);
  EXPECT_LT(m_view->m_dWinRight - m_view->m_dWinLeft, 0.1);
  Click(m_view, centre);
  EXPECT_EQ(m_view->m_dWinLeft, 0.0);
  EXPECT_EQ(m_view->m_dWinRight, 1.0);

  // A zoomed view still finds the map's features where the picture shows
  // them: zoom in on a landmark and place a point on it.
  Click(m_view, At(2));
  Click(m_view, At(2));
  m_frame->ExecuteCommand(projector::ID_SET_POINTS);
  platform::ModalScript script;
  AnswerPosition(script, 52.5, 13.4);
  Click(m_view, At(2));
  ASSERT_EQ(m_doc->m_Points.size(), 1u);
  // The point's fraction still matches the landmark's pixel in the whole picture, so client-to-map
  // conversion accounts for the zoom window.
  EXPECT_NEAR(m_doc->m_Points[0].m_dX, (m_marks[2].column + 0.5) / m_area.width, 1.0 / m_area.width);
}

TEST_F(ViewToolsTest, MeasuringShowsTheGreatCircleDistanceAndEndsItself) {
  Georeference();
  m_frame->ExecuteCommand(projector::ID_MEASURE_DISTANCE);
  ASSERT_TRUE(m_view->m_bMeasureMode);
  const Landmark& a = m_marks[0];
  const Landmark& b = m_marks[4];
  QTest::mousePress(m_view, Qt::LeftButton, {}, At(0));
  QTest::mouseMove(m_view, At(4));
  // Metres by the haversine formula between the landmarks' own positions.
  const double expected = projector::GreatCircleDistance(
      m_area.Latitude(a.row + 0.5), m_area.Longitude(a.column + 0.5), m_area.Latitude(b.row + 0.5),
      m_area.Longitude(b.column + 0.5));
  double miles = 0;
  // With this document's units the distance pane reads in miles.
  ASSERT_EQ(std::sscanf(Pane(4).c_str(), "d = %lf Miles", &miles), 1) << Pane(4);
  // Miles times 1609 gives metres again. A 30 m tolerance covers the clicks landing a pixel or two
  // off.
  EXPECT_NEAR(miles * 1609, expected, 30);  // a pixel or two of clicking
  QTest::mouseRelease(m_view, Qt::LeftButton, {}, At(4));
  // Releasing the button also switches measure mode off.
  EXPECT_FALSE(m_view->m_bMeasureMode);
}

TEST_F(ViewToolsTest, TheOutputRangeCutsTheProjectionFile) {
  Georeference();
  m_frame->ExecuteCommand(projector::ID_SELECT_OUTPUT_RANGE);
  ASSERT_TRUE(m_view->m_bRangeMode);
  const QPoint from = At(0), to = At(4);
  QTest::mousePress(m_view, Qt::LeftButton, {}, from);
  QTest::mouseMove(m_view, to);
  QTest::mouseRelease(m_view, Qt::LeftButton, {}, to);
  const Landmark& a = m_marks[0];
  const Landmark& b = m_marks[4];
  EXPECT_NEAR(m_view->m_dRangeLeft, (a.column + 0.5) / m_area.width, 1.0 / m_area.width);
  EXPECT_NEAR(m_view->m_dRangeRight, (b.column + 0.5) / m_area.width, 1.0 / m_area.width);
  // The range's top and bottom are row fractions from the top, unlike points, whose y counts up
  // from the bottom.
  EXPECT_NEAR(m_view->m_dRangeTop, (a.row + 0.5) / m_area.height, 1.0 / m_area.height);
  EXPECT_NEAR(m_view->m_dRangeBottom, (b.row + 0.5) / m_area.height, 1.0 / m_area.height);

  platform::ModalScript script;
  AnswerFile(script, m_dir.Path("cut"), projector::kPlainOutput);
  m_frame->ExecuteCommand(projector::ID_OUTPUT_GEOMAP);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(platform::ReadWholeFile(m_dir.Path("cut.mrj"), bytes));
  projector::ProjectionMap map;
  ASSERT_EQ(projector::DecodePlainMap(bytes, map), projector::MapReadStatus::Ok);
  // The cut-out's width is the range fraction times width - 1, truncated.
  EXPECT_EQ(map.width, int(std::trunc((m_view->m_dRangeRight - m_view->m_dRangeLeft) * (m_area.width - 1))));
  // The cut-out's first landmark sits at its top-left corner.
  const QImage cut = QImage::fromData(map.picture.data(), int(map.picture.size()));
  ASSERT_FALSE(cut.isNull());
  // Masking with 0xFFFFFF compares colours without the alpha byte.
  EXPECT_EQ(cut.pixel(1, 1) & 0xFFFFFF, a.colour & 0xFFFFFF);
  // Switching the tool off forgets the range.
  m_frame->ExecuteCommand(projector::ID_SELECT_OUTPUT_RANGE);
  // Switching the tool off resets the range start to (-1, -1).
  EXPECT_EQ(m_view->m_RangeStart, CPoint(-1, -1));
}

TEST_F(ViewToolsTest, SaveAsBitmapAndPrintingShowTheView) {
  Georeference();
  m_view->Invalidate();
  m_view->UpdateWindow();
  const QImage shown = m_view->Surface().copy();
  platform::ModalScript script;
  // A name with another extension is answered with filter 1; the command writes view.bmp.
  AnswerFile(script, m_dir.Path("view.old.png"), 1);
  m_frame->ExecuteCommand(projector::ID_SAVE_AS_BITMAP);
  const QImage saved(QString::fromStdString(m_dir.Path("view.bmp")), "BMP");
  ASSERT_FALSE(saved.isNull());
  // Both images are converted to RGB32 so that only pixel colours are compared.
  EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), shown.convertToFormat(QImage::Format_RGB32));

  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(m_dir.Path("view.pdf")));
  script.OnDialog([](QDialog&) { return IDOK; });
  // The application's printer is pointed at a PDF file, so ID_FILE_PRINT writes to disk.
  m_app->GetPrinter().setOutputFormat(QPrinter::PdfFormat);
  m_app->GetPrinter().setOutputFileName(QString::fromStdString(m_dir.Path("print.pdf")));
  m_frame->ExecuteCommand(ID_FILE_PRINT);
  std::vector<uint8_t> pdf;
  ASSERT_TRUE(platform::ReadWholeFile(m_dir.Path("print.pdf"), pdf));
  ASSERT_GT(pdf.size(), 1000u);
  // Every PDF begins with "%PDF-".
  EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 5), "%PDF-");
  // The page as a picture: the view's landmarks appear on it.
  testsupport::RunTool("pdftoppm", {"-png", "-r", "40", "-singlefile", m_dir.Path("print.pdf"),
                                    m_dir.Path("page")});
  const QImage page(QString::fromStdString(m_dir.Path("page.png")));
  ASSERT_FALSE(page.isNull());
  int red = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x)
      if (qRed(page.pixel(x, y)) > 200 && qGreen(page.pixel(x, y)) < 60 && qBlue(page.pixel(x, y)) < 60) ++red;
  EXPECT_GT(red, 0);
}

TEST_F(ViewToolsTest, AnEmptyWindowOrPictureMapsNothingAndBreaksNothing) {
  LoadMap(m_area, m_marks);
  m_frame->ExecuteCommand(projector::ID_SET_POINTS);
  // In a 1×1 view, clicks, moves and repaints must map no point and open no dialog.
  m_view->setFixedSize(1, 1);
  QApplication::processEvents();
  platform::ModalScript script;
  Click(m_view, QPoint(0, 0));
  QTest::mouseMove(m_view, QPoint(0, 0));
  m_view->Invalidate();
  m_view->UpdateWindow();
  EXPECT_TRUE(m_doc->m_Points.empty());
  EXPECT_EQ(script.Requests().size(), 0u);
  EXPECT_EQ(m_view->HitTestPoint(CPoint(0, 0)), -1);

  m_view->setMinimumSize(0, 0);
  m_view->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  QApplication::processEvents();
  // A zero-sized picture makes FitPictureToClient return an empty size.
  m_doc->m_nWidth = m_doc->m_nHeight = 0;
  m_doc->m_Size = projector::CDataGeo(0, 0);
  EXPECT_EQ(m_view->FitPictureToClient(), CSize(0, 0));
  Click(m_view, QPoint(10, 10));
  m_view->Invalidate();
  m_view->UpdateWindow();
  EXPECT_TRUE(m_doc->m_Points.empty());
}

TEST_F(ViewToolsTest, UpdateHandlersFollowTheDocument) {
  // Routes an update through the frame as a menu update would, returning its enabled flag and
  // check state.
  const auto state = [&](UINT id) {
    CCmdUI ui(id);
    m_frame->RouteUpdate(ui);
    return std::pair(ui.m_bEnabled, ui.m_nCheck);
  };
  // Before any map is loaded, zoom, bitmap saving, original size and the input options button are
  // disabled, while output stays enabled.
  EXPECT_FALSE(state(projector::ID_ZOOM_IN).first);
  EXPECT_FALSE(state(projector::ID_SAVE_AS_BITMAP).first);
  EXPECT_TRUE(state(projector::ID_OUTPUT_GEOMAP).first);
  EXPECT_FALSE(state(projector::ID_ORIGINAL_SIZE).first);
  EXPECT_FALSE(state(projector::ID_INPUT_OPTIONS_BUTTON).first);
  Georeference();
  EXPECT_TRUE(state(projector::ID_ZOOM_IN).first);
  EXPECT_TRUE(state(projector::ID_MEASURE_DISTANCE).first);
  EXPECT_FALSE(state(projector::ID_SELECT_IMAGES).first);
  // Points are shown and checked by default, and the command toggles the check.
  EXPECT_EQ(state(projector::ID_SHOW_POINTS), std::pair(true, 1));
  m_frame->ExecuteCommand(projector::ID_SHOW_POINTS);
  EXPECT_EQ(state(projector::ID_SHOW_POINTS), std::pair(true, 0));
  // Exactly one tool at a time.
  m_frame->ExecuteCommand(projector::ID_DELETE_POINT);
  m_frame->ExecuteCommand(projector::ID_MEASURE_DISTANCE);
  // Choosing the measure tool unchecks the delete tool.
  EXPECT_EQ(state(projector::ID_DELETE_POINT).second, 0);
  EXPECT_EQ(state(projector::ID_MEASURE_DISTANCE).second, 1);
  m_frame->ExecuteCommand(projector::ID_SET_POINTS);
  EXPECT_EQ(state(projector::ID_MEASURE_DISTANCE).second, 0);
  EXPECT_EQ(state(projector::ID_SET_POINTS).second, 1);
}

// ---------------------------------------------------------------------------

TEST(ViewTexts, DegreesMinutesSecondsAndDistances) {
  const struct {
    double degrees;
    int d, m;
    const char* seconds;
  } splits[] = {{0.99999, 0, 59, "60.0"}, {30.5, 30, 30, " 0.0"}, {-12.25, 12, 15, " 0.0"}};
  for (const auto& c : splits) {
    const projector::DegMinSec s = projector::SplitDegrees(c.degrees);
    EXPECT_EQ(s.degrees, c.d) << c.degrees;
    EXPECT_EQ(s.minutes, c.m) << c.degrees;
    EXPECT_EQ(QString::asprintf("%4.1f", s.seconds).toStdString(), c.seconds) << c.degrees;
  }
  // The first argument is the longitude, and its sign becomes W.
  EXPECT_EQ(projector::DegMinSecText(-0.99999, 30.5), "( 0-59-60.0 W, 30-30-0.0 N )");

  const struct {
    double metres, factor;
    const char* text;
  } distances[] = {{1608, 0.3048, "d = 5275.591 Ft"},
                   {1610, 0.3048, "d = 1.00062 Miles"},
                   {999.5, 1.0, "d = 999.500 m"},
                   {1500, 1.0, "d = 1.50000 KMs"}};
  for (const auto& c : distances) EXPECT_EQ(projector::DistanceText(c.metres, c.factor), c.text);

  // One degree of latitude on the sphere of 6378137 m.
  EXPECT_NEAR(projector::GreatCircleDistance(52, 13, 53, 13), 6378137 * 3.14159265 / 180, 1e-6);
}

TEST(ViewTexts, PrintedPictureFillsThePageWithAMargin) {
  const struct {
    int pw, ph, bw, bh;
    CRect expected;
  } cases[] = {{4000, 2000, 400, 300, CRect(677, 10, 677 + 2646, 1990)},
               {2000, 4000, 400, 300, CRect(10, 10, 1990, 10 + 1480)},
               {2000, 4000, 0, 300, CRect()}};
  for (const auto& c : cases) EXPECT_EQ(projector::PrintRectangle(c.pw, c.ph, c.bw, c.bh), c.expected);
}

}  // namespace
