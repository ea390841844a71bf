// TIFF maps in the program: File > New loads every page, the view shows
// the page chosen with Select Images, a GeoTIFF page is georeferenced from
// its own tags, and the output command writes the page as a bitmap with the
// matrix of its extent.
#include <QComboBox>

#include <gtest/gtest.h>

#include <cstdio>

#include "projector/choicedialog.h"
#include "projector/projectionfile.h"
#include "projector/resource.h"
#include "projector/workspacefile.h"
#include "projectorfixture.h"
#include "tiffsamples.h"

using namespace projtest;
using namespace tifftest;

namespace {

constexpr QRgb kSecondPage = qRgb(10, 200, 90);
constexpr QRgb kThirdPage = qRgb(150, 40, 220);

class TiffMapTest : public ProjectorTest {
 protected:
  // Opens a map through File > New with the given filter.
  void ChooseMap(const std::string& path, int filter, platform::ModalScript& script) {
    if (m_doc->m_bMapLoaded) script.Answer(IDYES);
    AnswerFile(script, path, filter);
    m_frame->ExecuteCommand(ID_FILE_NEW);
    QApplication::processEvents();
  }
  std::pair<bool, int> State(UINT id) {
    CCmdUI ui(id);
    m_frame->RouteUpdate(ui);
    return {ui.m_bEnabled, ui.m_nCheck};
  }
  // Chooses a page with Select Images; the items the dialog listed.
  QStringList SelectPage(int page, platform::ModalScript& script) {
    QStringList items;
    script.OnDialog([&](QDialog& d) {
      auto* combo = d.findChild<QComboBox*>();
      for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
      combo->setCurrentIndex(page);
      return IDOK;
    });
    m_frame->ExecuteCommand(projector::ID_SELECT_IMAGES);
    return items;
  }
};

TEST_F(TiffMapTest, EveryPageLoadsAndTheChosenOneIsShownAndWritten) {
  const MapArea area;
  const std::vector<Landmark> marks = SixLandmarks(area);
  const QImage map = DrawMap(area, marks);
  const std::string path = m_dir.Path("MAP.TIFF");
  WriteTiff(path, {ImagePage(map), {400, 300, Layout::Rgb, COMPRESSION_PACKBITS, [](int, int) { return kSecondPage; }},
                   {200, 150, Layout::Rgb, COMPRESSION_NONE, [](int, int) { return kThirdPage; }}});
  EXPECT_FALSE(State(projector::ID_SELECT_IMAGES).first);

  // "Picture Files" and the last three letters "IFF".
  platform::ModalScript script;
  ChooseMap(path, 1, script);
  EXPECT_TRUE(script.Messages().empty());
  EXPECT_EQ(m_doc->m_nPictureKind, projector::kKindTiff);
  ASSERT_EQ(m_doc->m_Pages.size(), 3u);
  EXPECT_EQ(m_doc->m_nWidth, area.width);
  EXPECT_EQ(m_doc->m_nHeight, area.height);
  EXPECT_EQ(m_doc->GetTitle(), path);
  EXPECT_FALSE(m_view->m_bGeoTiff);
  EXPECT_FALSE(m_doc->m_bProjectionValid);
  EXPECT_TRUE(Locate(*m_view, marks[2].colour));
  EXPECT_FALSE(Locate(*m_view, kSecondPage));

  EXPECT_TRUE(State(projector::ID_SELECT_IMAGES).first);
  EXPECT_EQ(SelectPage(1, script), QStringList({"Image 0", "Image 1", "Image 2"}));
  EXPECT_EQ(m_view->m_nPage, 1);
  EXPECT_EQ(m_doc->m_nOutputPage, 1);
  EXPECT_TRUE(Locate(*m_view, kSecondPage));
  EXPECT_FALSE(Locate(*m_view, marks[2].colour));
  // Other updates of the view keep the page; zooming resamples it.
  m_frame->ExecuteCommand(projector::ID_SHOW_POINTS);
  EXPECT_TRUE(Locate(*m_view, kSecondPage));
  m_frame->ExecuteCommand(projector::ID_ZOOM_IN);
  Click(m_view, m_view->rect().center());
  EXPECT_LT(m_view->m_dWinRight - m_view->m_dWinLeft, 1.0);
  EXPECT_TRUE(Locate(*m_view, kSecondPage));
  EXPECT_EQ(m_doc->m_nOutputPage, 1);
  m_frame->ExecuteCommand(projector::ID_ZOOM_IN);
  m_frame->ExecuteCommand(projector::ID_FIT_WINDOW);

  // Back to the map, which is georeferenced by its points.
  SelectPage(0, script);
  EXPECT_TRUE(Locate(*m_view, marks[2].colour));
  PlacePoints(area, marks, script);
  ASSERT_TRUE(m_doc->m_bProjectionValid);
  AnswerFile(script, m_dir.Path("map"), projector::kPlainOutput);
  m_frame->ExecuteCommand(projector::ID_OUTPUT_GEOMAP);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(platform::ReadWholeFile(m_dir.Path("map.mrj"), bytes));
  projector::ProjectionMap written;
  ASSERT_EQ(projector::DecodePlainMap(bytes, written), projector::MapReadStatus::Ok);
  EXPECT_EQ(written.width, area.width);
  EXPECT_EQ(written.matrix, m_doc->m_dMatrix);
  // The page was shown the right way up: the landmarks' positions lead to
  // their own pixels.
  for (const Landmark& m : marks) {
    const double lat = area.Latitude(m.row + 0.5), lon = area.Longitude(m.column + 0.5);
    EXPECT_NEAR(written.matrix.Column(lat, lon), m.column + 0.5, 2.0) << std::hex << m.colour;
    EXPECT_NEAR(written.matrix.Row(lat, lon), m.row + 0.5, 2.0) << std::hex << m.colour;
  }
  // The page goes out as a bitmap of its own pixels.
  QImage picture;
  ASSERT_TRUE(picture.loadFromData(written.picture.data(), int(written.picture.size()), "BMP"));
  ASSERT_EQ(picture.size(), map.size());
  EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32), map.convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(m_doc->m_PictureBytes, written.picture);
}

TEST_F(TiffMapTest, AFileWithoutReadablePagesIsRefusedAndChangesNothing) {
  const MapArea area;
  const std::string map = LoadMap(area, {});
  const std::string text = m_dir.Path("notes.tif");
  platform::WriteWholeFile(text, std::vector<uint8_t>(64, 'x'));

  platform::ModalScript script;
  ChooseMap(text, 9, script);
  const auto requests = script.Requests();
  ASSERT_EQ(requests.size(), 3u);  // another map?, the file, the refusal
  EXPECT_EQ(requests[2].caption, "Invalid File");
  EXPECT_NE(requests[2].text.find("notes.tif"), std::string::npos) << requests[2].text;
  EXPECT_NE(requests[2].text.find(projector::kNoTiffPageText), std::string::npos) << requests[2].text;
  EXPECT_EQ(m_doc->m_strMapPath, map);
  EXPECT_EQ(m_doc->m_nPictureKind, projector::kKindBmp);
  EXPECT_TRUE(m_doc->m_Pages.empty());
  EXPECT_EQ(m_doc->m_nWidth, area.width);
}

TEST_F(TiffMapTest, AGeoTiffPageIsGeoreferencedByItsTags) {
  // Berlin on WGS 84 / UTM zone 33N, 10 m pixels, made by GDAL.
  const MapArea area;
  const std::vector<Landmark> marks = SixLandmarks(area);
  const QImage map = DrawMap(area, marks);
  const std::string plain = m_dir.Path("plain.tif");
  WriteTiff(plain, {ImagePage(map)});
  const std::string path = m_dir.Path("berlin.tif");
  testsupport::RunTool("gdal_translate",
                       {"-q", "-a_srs", "EPSG:32633", "-a_ullr", "385000", "5825000", "393000", "5819000", plain, path});

  platform::ModalScript script;
  ChooseMap(path, 9, script);
  EXPECT_TRUE(script.Messages().empty());
  ASSERT_EQ(m_doc->m_nPictureKind, projector::kKindTif);
  EXPECT_TRUE(m_view->m_bGeoTiff);
  EXPECT_TRUE(m_doc->m_bProjectionValid);
  EXPECT_EQ(m_view->m_GeoInfo.m_nZone, 33);

  // The corners as PROJ's cs2cs gives them.
  const auto corner = [](double x, double y) {
    const std::string out = testsupport::RunTool("cs2cs", {"-f", "%.10f", "EPSG:32633", "EPSG:4326"},
                                                 std::to_string(x) + " " + std::to_string(y) + "\n");
    double lat = 0, lon = 0;
    EXPECT_EQ(std::sscanf(out.c_str(), "%lf %lf", &lat, &lon), 2);
    return std::pair(lat, lon);
  };
  // The extent is the box around the four corners.
  const auto [northWest, westNorth] = corner(385000, 5825000);
  const auto [northEast, eastNorth] = corner(393000, 5825000);
  const auto [southWest, westSouth] = corner(385000, 5819000);
  const auto [southEast, eastSouth] = corner(393000, 5819000);
  const double north = std::max(northWest, northEast), south = std::min(southWest, southEast);
  const double west = std::min(westNorth, westSouth), east = std::max(eastNorth, eastSouth);
  EXPECT_NEAR(m_doc->m_Origin.m_dGeo1, south, 1e-6);
  EXPECT_NEAR(m_doc->m_Origin.m_dGeo2, west, 1e-6);
  EXPECT_NEAR(m_doc->m_Size.m_dGeo1, north - south, 1e-6);
  EXPECT_NEAR(m_doc->m_Size.m_dGeo2, east - west, 1e-6);

  // The mouse over the middle of the map reads the middle of the extent.
  const std::optional<QPoint> middle = Locate(*m_view, marks[2].colour);
  ASSERT_TRUE(middle);
  Hover(m_view, *middle);
  double lon = 0, lat = 0;
  const std::string pane = m_frame->Pane(2)->text().toStdString();
  ASSERT_EQ(std::sscanf(pane.c_str(), "(%lf, %lf)", &lon, &lat), 2) << pane;
  EXPECT_NEAR(lon, west + (marks[2].column + 0.5) / area.width * (east - west), 2.0 * (east - west) / area.width);
  EXPECT_NEAR(lat, north - (marks[2].row + 0.5) / area.height * (north - south), 2.0 * (north - south) / area.height);

  // The output needs no reference points: the matrix is the page's own.
  AnswerFile(script, m_dir.Path("berlin"), projector::kPlainOutput);
  m_frame->ExecuteCommand(projector::ID_OUTPUT_GEOMAP);
  EXPECT_TRUE(script.Messages().empty());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(platform::ReadWholeFile(m_dir.Path("berlin.mrj"), bytes));
  projector::ProjectionMap written;
  ASSERT_EQ(projector::DecodePlainMap(bytes, written), projector::MapReadStatus::Ok);
  EXPECT_EQ(written.matrix, m_doc->m_dMatrix);
  // Every corner lands within a quarter pixel of its own: the meridians
  // converge across the map, and no affine matrix does better than 2.5 m.
  const struct {
    double latitude, longitude, column, row;
  } corners[] = {{northWest, westNorth, 0, 0},
                 {northEast, eastNorth, double(area.width), 0},
                 {southWest, westSouth, 0, double(area.height)},
                 {southEast, eastSouth, double(area.width), double(area.height)}};
  for (const auto& c : corners) {
    EXPECT_NEAR(written.matrix.Column(c.latitude, c.longitude), c.column, 0.25);
    EXPECT_NEAR(written.matrix.Row(c.latitude, c.longitude), c.row, 0.25);
  }
  QImage picture;
  ASSERT_TRUE(picture.loadFromData(written.picture.data(), int(written.picture.size()), "BMP"));
  EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32), map.convertToFormat(QImage::Format_RGB32));

  // A picture map after it carries no georeference of its own: positions
  // under the mouse come from its fit again, not from the page's extent.
  const std::string bmp = m_dir.Path("after.bmp");
  ASSERT_TRUE(map.save(QString::fromStdString(bmp), "BMP"));
  ChooseMap(bmp, 2, script);
  EXPECT_EQ(m_doc->m_nPictureKind, projector::kKindBmp);
  EXPECT_FALSE(m_view->m_bGeoTiff);
  EXPECT_TRUE(m_doc->m_Pages.empty());
  EXPECT_FALSE(m_doc->m_bProjectionValid);
}

}  // namespace
