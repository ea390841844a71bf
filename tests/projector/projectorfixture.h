// Shared by the projector's window tests: a started program with its
// settings kept in a folder of the test's own, map pictures of a known
// area, and finding drawn features on the view.
#pragma once

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/binaryio.h"
#include "platform/modal.h"
#include "platform/filedialog.h"
#include "projector/mainfrm.h"
#include "projector/tessmarkapp.h"
#include "projector/tessmarkdoc.h"
#include "projector/tessmarkview.h"
#include "tests/support/testsupport.h"

namespace projtest {

// A map area: a picture of width x height pixels whose edges lie on the
// given parallels and meridians (plate carree, north up).
struct MapArea {
  int width = 800;
  int height = 600;
  double north = 52.55, south = 52.45, west = 13.30, east = 13.50;

  double Latitude(double row) const { return north - row / height * (north - south); }
  double Longitude(double column) const { return west + column / width * (east - west); }
};

// A feature drawn as a 7 x 7 square of its own colour, centred on the
// middle of picture pixel (column, row).
struct Landmark {
  QRgb colour;
  int column;
  int row;
};

inline std::vector<Landmark> SixLandmarks(const MapArea& a) {
  const auto at = [&](double fx, double fy) { return std::pair(int(fx * a.width), int(fy * a.height)); };
  const std::pair<QRgb, std::pair<int, int>> spots[] = {
      {qRgb(255, 0, 0), at(0.15, 0.20)},   {qRgb(0, 0, 255), at(0.85, 0.15)},
      {qRgb(0, 160, 0), at(0.50, 0.50)},   {qRgb(255, 0, 255), at(0.20, 0.82)},
      {qRgb(0, 200, 200), at(0.80, 0.85)}, {qRgb(255, 128, 0), at(0.40, 0.30)}};
  std::vector<Landmark> marks;
  for (const auto& [colour, p] : spots) marks.push_back({colour, p.first, p.second});
  return marks;
}

// A light map with a grid every 50 pixels and the landmarks.
inline QImage DrawMap(const MapArea& a, const std::vector<Landmark>& marks) {
  QImage image(a.width, a.height, QImage::Format_RGB32);
  image.fill(qRgb(250, 248, 235));
  QPainter p(&image);
  p.setPen(QColor(200, 200, 200));
  for (int x = 0; x < a.width; x += 50) p.drawLine(x, 0, x, a.height - 1);
  for (int y = 0; y < a.height; y += 50) p.drawLine(0, y, a.width - 1, y);
  for (const Landmark& m : marks) p.fillRect(m.column - 3, m.row - 3, 7, 7, QColor(m.colour));
  p.end();
  return image;
}

// The middle of the pixels of exactly this colour on the view, as the
// client pixel a click should hit; nothing when the colour is not shown.
inline std::optional<QPoint> Locate(projector::CTessmarkView& view, QRgb colour) {
  view.Invalidate();
  view.UpdateWindow();
  const QImage& surface = view.Surface();
  double sx = 0, sy = 0;
  int n = 0;
  for (int y = 0; y < surface.height(); ++y)
    for (int x = 0; x < surface.width(); ++x)
      if ((surface.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) {
        sx += x;
        sy += y;
        ++n;
      }
  if (n == 0) return std::nullopt;
  return QPoint(int(std::lround(sx / n + 0.5)), int(std::lround(sy / n + 0.5)));
}

// Answers the next file dialog with a path and a filter index.
inline void AnswerFile(platform::ModalScript& script, const std::string& path, int filterIndex) {
  script.OnDialog([path, filterIndex](QDialog& d) {
    auto& dialog = dynamic_cast<CFileDialog&>(d);
    dialog.m_strPathName = path;
    dialog.m_nFilterIndex = filterIndex;
    return IDOK;
  });
}

// Answers the next decimal-degree entry dialog.
inline void AnswerPosition(platform::ModalScript& script, double latitude, double longitude) {
  script.OnDialog([latitude, longitude](QDialog& d) {
    d.findChild<QLineEdit*>("1001")->setText(QString::number(latitude, 'f', 6));
    d.findChild<QLineEdit*>("1002")->setText(QString::number(longitude, 'f', 6));
    return IDOK;
  });
}

inline void Click(QWidget* w, QPoint p) { QTest::mouseClick(w, Qt::LeftButton, {}, p); }

// The mouse moving over a widget with no button down (the offscreen
// platform makes no such event from a cursor move).
inline void Hover(QWidget* w, QPoint p) {
  QMouseEvent event(QEvent::MouseMove, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

// Tarvix Projector as it starts, with its settings under a temporary folder.
class ProjectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(m_dir.Path("")));
    BeforeStart();
    m_app = std::make_unique<projector::CTessmarkApp>();
    m_app->SetCommandLine(m_commandLine);
    ASSERT_TRUE(m_app->InitInstance());
    m_frame = dynamic_cast<projector::CMainFrame*>(m_app->m_pMainWnd.data());
    ASSERT_NE(m_frame, nullptr);
    m_frame->resize(1200, 900);
    QApplication::processEvents();
    m_view = m_frame->View();
    m_doc = m_view->GetDocument();
  }
  void TearDown() override {
    if (m_app) m_app->ExitInstance();
    m_app.reset();
  }
  // Settings and command line to start with.
  virtual void BeforeStart() {}

  std::string IniPath() const {
    return m_dir.Path("Local AppWizard-Generated Applications/TarvixProjector.ini");
  }

  // Writes the map picture and loads it through File > New with the BMP
  // filter.
  std::string LoadMap(const MapArea& area, const std::vector<Landmark>& marks,
                      const std::string& name = "map.bmp") {
    const std::string path = m_dir.Path(name);
    EXPECT_TRUE(DrawMap(area, marks).save(QString::fromStdString(path), "BMP"));
    platform::ModalScript script;
    AnswerFile(script, path, 2);
    m_frame->ExecuteCommand(ID_FILE_NEW);
    EXPECT_TRUE(m_doc->m_bMapLoaded);
    QApplication::processEvents();
    return path;
  }

  // Places a point on each landmark with the set-points tool, typing in
  // the position the landmark has on the area.
  void PlacePoints(const MapArea& area, const std::vector<Landmark>& marks,
                   platform::ModalScript& script) {
    if (!m_doc->m_bSetPoints) m_frame->ExecuteCommand(projector::ID_SET_POINTS);
    for (const Landmark& m : marks) {
      const std::optional<QPoint> at = Locate(*m_view, m.colour);
      ASSERT_TRUE(at) << std::hex << m.colour;
      AnswerPosition(script, area.Latitude(m.row + 0.5), area.Longitude(m.column + 0.5));
      Click(m_view, *at);
    }
  }

  testsupport::TempDir m_dir;
  std::vector<std::string> m_commandLine;
  std::unique_ptr<projector::CTessmarkApp> m_app;
  projector::CMainFrame* m_frame = nullptr;
  projector::CTessmarkView* m_view = nullptr;
  projector::CTessmarkDoc* m_doc = nullptr;
};

}  // namespace projtest
