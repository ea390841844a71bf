#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <set>
#include <thread>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/view/plenvarview.h"
#include "analyzer/view/reportwriter.h"
#include "platform/dc.h"
#include "platform/modal.h"
#include "tests/support/testsupport.h"

namespace {

constexpr COLORREF kTrackColour = RGB(0, 0, 255);
constexpr COLORREF kBandColour = RGB(255, 0, 0);

// A processed survey over (0, 0)..(100, 100) m: one file's track along the
// diagonal, two selected channels with coverage grids, one band covering
// everything.
struct PictureFixture {
  PictureFixture() {
    doc.m_bDataLoaded = TRUE;
    doc.m_bProcessed = TRUE;
    doc.m_bProjected = TRUE;
    doc.m_dUnitFactor = 1;
    doc.m_nTransparency = 255;
    doc.m_WorldOrigin = CDataGeo(0, 0);
    doc.m_WorldExtent = CDataGeo(100, 100);
    for (int i = 1; i <= 9; ++i) {
      CData sample;
      sample.m_dLat = sample.m_dLon = 10.0 * i;
      doc.m_Track.push_back(sample);
    }
    doc.m_TrackCountPerFile = {9};
    doc.m_FileColors = {kTrackColour};
    for (int k = 0; k < 2; ++k) {
      CAPInfo ap;
      ap.m_strName = k == 0 ? "North" : "South";
      ap.m_dFreq = 450 + k;
      ap.m_bSelected = TRUE;
      ap.m_LocalMeans.resize(k == 0 ? 25 : 80);
      ap.m_geoOrigin = CDataGeo(0, 0);
      ap.m_geoSize = CDataGeo(100, 100);
      ap.m_nGridRows = ap.m_nGridCols = 4;
      ap.m_Grid.assign(16, -70.0);
      ap.m_crColor = k == 0 ? RGB(0, 160, 0) : RGB(160, 0, 160);
      doc.m_ApList.push_back(std::move(ap));
    }
    doc.m_ApFiles.resize(2);
    CData_Area all;
    all.m_nPoints = 4;
    const double xs[4] = {-10, 110, 110, -10}, ys[4] = {-10, -10, 110, 110};
    for (int k = 0; k < 4; ++k) all.m_dX[k] = xs[k], all.m_dY[k] = ys[k];
    doc.m_PowerBands = {all};
    doc.m_OverlayBands = {all};
    CData_Pos run;
    run.m_nCount = 1;
    run.m_nRed = 255;
    doc.m_PowerBandIndex = {run};
    doc.m_OverlayBandIndex = {run};
    view.AttachDocument(&doc);
    view.resize(400, 300);
  }
  ~PictureFixture() {
    for (CAPInfo& ap : doc.m_ApList) {
      delete ap.m_pGridBitmap;
      ap.m_pGridBitmap = nullptr;
    }
  }
  CPlenvarDoc doc;
  CPlenvarView view;
};

int Count(const QImage& image, COLORREF colour) {
  const QRgb want = qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF);
  return n;
}

}  // namespace

// The layers follow the arguments, not the display toggles: the path
// picture shows the track and no bands; the band picture the bands and no
// track.
TEST(ReportPicture, LayersFollowTheArguments) {
  PictureFixture f;
  f.doc.m_bShowBands = TRUE;
  QImage path, bands;
  f.view.RenderReportPicture(&path, 1, FALSE, FALSE, FALSE, TRUE);
  f.view.RenderReportPicture(&bands, 1, FALSE, FALSE, TRUE, FALSE);
  ASSERT_EQ(path.size(), QSize(800, 500));
  ASSERT_EQ(bands.size(), QSize(800, 500));
  EXPECT_GT(Count(path, kTrackColour), 100);
  EXPECT_EQ(Count(path, kBandColour), 0);
  EXPECT_GT(Count(bands, kBandColour), 800 * 500 / 2);
  EXPECT_EQ(Count(bands, kTrackColour), 0);
  EXPECT_TRUE(f.doc.m_WorkBands.empty());
  EXPECT_FALSE(f.doc.m_bGridX);  // both grids only for the picture
}

// The path picture rings every sample a line leaves from in the dot size
// and ends in a small dot of half-side 2 whatever the dot size; samples
// without a fix are not ringed in black as the view may ring them.
TEST(ReportPicture, PathEndsInASmallDotAndRingsNoSamplesWithoutAFix) {
  PictureFixture f;
  f.doc.m_nDotSize = 3;
  f.doc.m_TrackGpsFix.assign(f.doc.m_Track.size(), 0);
  QImage plain, unfixed;
  f.view.RenderReportPicture(&plain, 1, FALSE, FALSE, FALSE, TRUE);
  f.doc.m_bPathWithoutGps = TRUE;
  f.view.RenderReportPicture(&unfixed, 1, FALSE, FALSE, FALSE, TRUE);
  EXPECT_EQ(unfixed, plain);

  // The world rectangle is the picture's now.
  const CDataGeo& o = f.doc.m_WorldOrigin;
  const CDataGeo& e = f.doc.m_WorldExtent;
  auto pixel = [&](const CData& s) {
    return QPoint(static_cast<int>((s.m_dLon - o.m_dLon) * 799 / e.m_dLon),
                  static_cast<int>(499 - (s.m_dLat - o.m_dLat) * 499 / e.m_dLat));
  };
  const QRgb track = qRgb(0, 0, 255);
  const QPoint middle = pixel(f.doc.m_Track[4]), last = pixel(f.doc.m_Track.back());
  // The last sample lies in the picture's top-right corner; the lines come
  // up from the lower left, clear of the points looked at.
  EXPECT_EQ(plain.pixel(middle - QPoint(4, 0)) & 0xFFFFFF, track & 0xFFFFFF);
  EXPECT_EQ(plain.pixel(last - QPoint(3, 0)) & 0xFFFFFF, track & 0xFFFFFF);
  EXPECT_NE(plain.pixel(last - QPoint(5, 0)) & 0xFFFFFF, track & 0xFFFFFF);
}

// A channel's coverage picture blends at the document's transparency, once
// onto the layer and once with the layer onto the picture.
TEST(ReportPicture, ChannelPicturesBlendAtTheDocumentsTransparency) {
  PictureFixture f;
  f.doc.m_ApList[1].m_bSelected = FALSE;
  f.doc.m_ApList[0].m_pGridBitmap = new QImage(4, 4, QImage::Format_RGB32);
  f.doc.m_ApList[0].m_pGridBitmap->fill(qRgb(0, 160, 0));
  for (int transparency : {255, 128}) {
    SCOPED_TRACE(transparency);
    f.doc.m_nTransparency = transparency;
    QImage picture;
    f.view.RenderReportPicture(&picture, 1, FALSE, TRUE, FALSE, FALSE);
    const double a = transparency / 255.0;
    auto twice = [a](int c) { return 255 + (255 + (c - 255) * a - 255) * a; };
    const QRgb centre = picture.pixel(400, 250);
    EXPECT_NEAR(qRed(centre), twice(0), 2);
    EXPECT_NEAR(qGreen(centre), twice(160), 2);
    EXPECT_NEAR(qBlue(centre), twice(0), 2);
  }
}

// Picture files of one report are numbered without a clash: with one file,
// the coverage picture is bmp4, the two channel swatches bmp5 and bmp6, the
// signal picture bmp7 and its swatches bmp8..17, the overlap picture bmp18
// and its swatches bmp19..28.
TEST(ReportPicture, SectionsNumberTheirPictures) {
  testsupport::TempDir dir;
  PictureFixture f;
  f.doc.m_bCoverageComputed = TRUE;
  f.doc.m_dPowerMin = -95.7;
  f.doc.m_dPowerMax = -40.2;
  f.doc.m_DataFiles.resize(1);
  f.doc.m_DataFiles[0].m_strTitle = "walk.ulj";
  f.doc.m_DataFiles[0].m_bSelected = TRUE;
  const std::string report = dir.Path("r.html");
  QDir().mkpath(QString::fromStdString(dir.Path("r")));
  CReportWriter writer(&f.view, &f.doc, report);
  std::string html = writer.PathSection();
  writer.m_nIndex = static_cast<int>(f.doc.m_FileColors.size()) + 3;
  html += writer.CoverageSection();
  html += writer.SignalSection();
  html += writer.OverlapSection();
  ASSERT_TRUE(writer.m_files.Commit());

  std::multiset<std::string> sources;
  for (size_t at = html.find("src=\""); at != std::string::npos; at = html.find("src=\"", at + 1)) {
    const size_t begin = at + 5;
    sources.insert(html.substr(begin, html.find('"', begin) - begin));
  }
  std::multiset<std::string> expected;
  for (int n = 2; n <= 28; ++n) expected.insert("r/bmp" + std::to_string(n) + ".bmp");
  EXPECT_EQ(sources, expected) << html;
  for (const std::string& path : expected) {
    QImage picture(QString::fromStdString(dir.Path(path)));
    EXPECT_FALSE(picture.isNull()) << path;
  }
  EXPECT_EQ(QImage(QString::fromStdString(dir.Path("r/bmp7.bmp"))).size(), QSize(800, 500));
  EXPECT_EQ(QImage(QString::fromStdString(dir.Path("r/bmp8.bmp"))).pixel(10, 10) & 0xFFFFFF, 0xFF0000u);
  // Re-rendered channel pictures stay with the channels.
  EXPECT_NE(f.doc.m_ApList[0].m_pGridBitmap, nullptr);
  EXPECT_NE(html.find(">-95/-90</td>"), std::string::npos);
  EXPECT_NE(html.find(">-50/-45</td>"), std::string::npos);
  const std::string page = dir.Path("page.html");
  QFile out(QString::fromStdString(page));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(QByteArray::fromStdString("<html><body>" + html + "</body></html>"));
  out.close();
  testsupport::RunTool("xmllint", {"--html", "--noout", page});
}

// The view keeps painting and zooming while the writer runs on its own
// thread: the report's pictures are rendered between two paints, so the
// signal picture still shows its band and not a blank area.
TEST(ReportPicture, PicturesSurviveAViewPaintingMeanwhile) {
  testsupport::TempDir dir;
  PictureFixture f;
  f.doc.m_bDataLoaded = FALSE;  // past the clustering phase, as after processing
  f.doc.m_bCoverageComputed = TRUE;
  f.view.m_openReport = [](const std::string&) { return true; };
  CReportWriter writer(&f.view, &f.doc, dir.Path("r.html"));
  platform::ModalScript script;
  script.OnDialog([](QDialog&) { return IDOK; }).Answer(IDYES).Answer(IDYES);
  script.OnDialog([](QDialog&) { return IDCANCEL; });  // the stations' notes
  std::atomic<bool> done = false;
  UINT result = 1;
  std::thread worker([&] {
    result = writer.Run();
    done = true;
  });
  QImage screen(400, 300, QImage::Format_RGB32);
  for (int paints = 0; !done; ++paints) {
    f.view.m_dViewX0 = (paints % 2) * 0.25;
    f.view.m_dViewY1 = 1 - (paints % 3) * 0.25;
    CDC dc(&screen);
    f.view.OnDraw(&dc);
    QCoreApplication::processEvents();
  }
  worker.join();
  ASSERT_EQ(result, 0u) << testing::PrintToString(script.Messages());
  const QImage signal(QString::fromStdString(dir.Path("r/bmp7.bmp")));
  ASSERT_EQ(signal.size(), QSize(800, 500));
  EXPECT_GT(Count(signal, kBandColour), 800 * 500 / 2);
}
