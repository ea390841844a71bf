#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "analyzer/document/plenvardoc.h"
#include "platform/binaryio.h"
#include "platform/file.h"
#include "platform/filedialog.h"
#include "platform/modal.h"
#include "platform/thread.h"
#include "projector/projectionfile.h"
#include "tests/document/allocationfault.h"
#include "tests/document/analysisfixture.h"
#include "tests/support/testsupport.h"

namespace {

// On the WGS 84 ellipsoid a degree along the equator is the equatorial
// radius times the angle, and a degree along a meridian close to the
// equator the meridian's radius of curvature there, a (1 - e^2), times it.
// Metres of a degree along the equator and along a meridian on the survey's
// sphere, with the survey's value of pi.
constexpr double kMetresPerDegreeLon = 6378137 * 3.14159265 / 180;
constexpr double kMetresPerDegreeLat = kMetresPerDegreeLon;
const std::string kDamaged = "The projection file is incomplete or damaged.";

class MapPanes : public RecordingPanes {
 public:
  void SetMapShown(bool shown) override { mapShownCalls.push_back(shown); }
  void BeginLoad() override { ++sectionsCollapsed; }
  std::vector<bool> mapShownCalls;
  int sectionsCollapsed = 0;
};

// A north-up map whose top edge lies on the equator from longitude 0
// eastwards, a few metres in size, so that its top edge measures widthM and
// its left edge heightM.
projector::TransformationMatrix EquatorMatrix(int width, int height, double widthM, double heightM) {
  projector::TransformationMatrix t;
  t.m[1] = width / (widthM / kMetresPerDegreeLon);     // columns per degree of longitude
  t.m[4] = -height / (heightM / kMetresPerDegreeLat);  // rows grow southwards
  return t;
}

QImage Picture(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  image.setPixel(0, 0, qRgb(255, 0, 0));
  return image;
}

std::vector<BYTE> PlainFile(const QImage& image, const projector::TransformationMatrix& t) {
  projector::ProjectionMap map;
  map.width = image.width();
  map.height = image.height();
  map.matrix = t;
  map.picture = projector::BmpFileFromImage(image);
  return projector::EncodePlainMap(map);
}

std::vector<BYTE> PackedFile(const QImage& image, const projector::TransformationMatrix& t, BYTE type = 0) {
  std::vector<BYTE> file = projector::EncodePackedMap(t, projector::BmpFileFromImage(image));
  file[12] = type;
  return file;
}

// What a refused file must leave alone.
struct MapState {
  std::vector<BYTE> bytes;
  int32_t width, height, pictureSize, kind;
  std::array<double, 16> matrix;
  BOOL loaded, processed, dataLoaded, projected;
  std::string projectionFile, pathName;
  double scaleX, scaleY, worldY, worldX, worldH, worldW;
  bool picture;
  BYTE latLon;

  explicit MapState(const CPlenvarDoc& d)
      : bytes(d.m_MapFileBytes), width(d.m_nMapWidth), height(d.m_nMapHeight),
        pictureSize(d.m_nMapPictureSize), kind(d.m_nMapKind), matrix(d.m_dMapTransform),
        loaded(d.m_bMapLoaded), processed(d.m_bProcessed), dataLoaded(d.m_bDataLoaded),
        projected(d.m_bProjected), projectionFile(d.m_strProjectionFile), pathName(d.GetPathName()),
        scaleX(d.m_dPixelScaleX), scaleY(d.m_dPixelScaleY), worldY(d.m_WorldOrigin.m_dLat),
        worldX(d.m_WorldOrigin.m_dLon), worldH(d.m_WorldExtent.m_dLat), worldW(d.m_WorldExtent.m_dLon),
        picture(d.m_MapPicture.m_pPicture != nullptr), latLon(d.m_bLatLon) {}
  bool operator==(const MapState&) const = default;
};

class MapLoadingTest : public ::testing::Test {
 protected:
  MapLoadingTest() { doc.m_pPanes = &panes; }

  std::string Write(const std::string& name, const std::vector<BYTE>& bytes) {
    const std::string path = dir.Path(name);
    EXPECT_TRUE(platform::WriteWholeFile(path, bytes));
    return path;
  }
  // Runs the load command on path with the filter index; a replacement
  // question is answered with replace.
  std::vector<platform::ModalRequest> Load(const std::string& path, int filter, int replace = IDYES) {
    platform::ModalScript script;
    script.OnDialog([&](QDialog& d) {
      auto& dialog = dynamic_cast<CFileDialog&>(d);
      EXPECT_EQ(dialog.windowTitle(), "Open a projection file");
      dialog.m_strPathName = path;
      dialog.m_nFilterIndex = filter;
      return IDOK;
    });
    if (doc.m_bMapLoaded) script.Answer(replace);
    doc.OnLoadMap();
    std::vector<platform::ModalRequest> asked = script.Requests();
    asked.erase(asked.begin());  // the file dialog
    return asked;
  }
  // A project whose analysis is done, with a first map loaded.
  void LoadFirstMap() {
    const std::string first = Write("first.mrj", PlainFile(Picture(6, 6, qRgb(0, 0, 200)),
                                                           EquatorMatrix(6, 6, 600, 600)));
    const bool replacing = doc.m_bMapLoaded;
    ASSERT_EQ(Load(first, 2).size(), replacing ? 1u : 0u);  // only the replacement question
    ASSERT_TRUE(doc.m_bMapLoaded);
    doc.m_bProcessed = doc.m_bDataLoaded = doc.m_bProjected = TRUE;
  }

  testsupport::TempDir dir;
  MapPanes panes;
  CPlenvarDoc doc;
};

TEST_F(MapLoadingTest, PlainAndPackedMapsAreTakenOverWithTheirScalesAndWorld) {
  const QImage image = Picture(8, 4, qRgb(10, 200, 30));
  const projector::TransformationMatrix t = EquatorMatrix(8, 4, 16, 8);  // 2 m per pixel
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    int filter;
    BYTE type;
  };
  const Case cases[] = {
      {"map.mrj", PlainFile(image, t), 1, 0},
      {"map2.mrj", PlainFile(image, t), 2, 0},
      {"map.ulj", PackedFile(image, t), 3, 0},
      {"type1.ulj", PackedFile(image, t, 1), 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapPanes casePanes;
    CPlenvarDoc d;
    d.m_pPanes = &casePanes;
    d.m_bDataLoaded = d.m_bClustering = d.m_bShowLegend = d.m_bCoverageComputed = d.m_bCoverageValid = TRUE;
    const std::string path = Write(c.name, c.bytes);
    platform::ModalScript script;
    script.OnDialog([&](QDialog& dlg) {
      auto& fd = dynamic_cast<CFileDialog&>(dlg);
      fd.m_strPathName = path;
      fd.m_nFilterIndex = c.filter;
      return IDOK;
    });
    d.OnLoadMap();
    EXPECT_EQ(script.Messages(), std::vector<std::string>{});

    EXPECT_TRUE(d.m_bMapLoaded);
    for (BOOL flag : {d.m_bDataLoaded, d.m_bClustering, d.m_bShowLegend, d.m_bProcessed,
                      d.m_bCoverageComputed, d.m_bCoverageValid})
      EXPECT_FALSE(flag);
    EXPECT_EQ(d.m_bLatLon, 0);
    EXPECT_EQ(d.m_nMapWidth, 8);
    EXPECT_EQ(d.m_nMapHeight, 4);
    EXPECT_EQ(d.m_nMapType, c.type);
    EXPECT_EQ(d.m_MapFileBytes, projector::BmpFileFromImage(image));
    EXPECT_EQ(d.m_nMapPictureSize, int32_t(d.m_MapFileBytes.size()));
    EXPECT_EQ(d.m_MapPicture.m_nWidth, 8);
    ASSERT_NE(d.m_MapPicture.m_pPicture, nullptr);
    EXPECT_EQ(d.m_MapPicture.ToImage().pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(d.m_nMapKind, c.filter);
    EXPECT_EQ(d.m_strProjectionFile, path);
    EXPECT_EQ(d.GetPathName(), path);
    EXPECT_EQ(d.m_pLoadThread, nullptr);  // no channels yet
    EXPECT_EQ(casePanes.mapShownCalls, std::vector<bool>{true});
    EXPECT_EQ(casePanes.sectionsCollapsed, 1);

    EXPECT_NEAR(d.m_dPixelScaleX, 2.0, 1e-9);
    EXPECT_NEAR(d.m_dPixelScaleY, 2.0, 1e-9);
    EXPECT_NEAR(d.m_MapExtent.m_dLat, 8, 1e-8);
    EXPECT_NEAR(d.m_MapExtent.m_dLon, 16, 1e-8);
    // 20 per cent around the map, then widened to the 800 x 600 view's
    // aspect and centred: (9.6 x 19.2) becomes (14.4 x 19.2).
    EXPECT_NEAR(d.m_WorldOrigin.m_dLat, -3.2, 1e-8);
    EXPECT_NEAR(d.m_WorldOrigin.m_dLon, -1.6, 1e-8);
    EXPECT_NEAR(d.m_WorldExtent.m_dLat, 14.4, 1e-8);
    EXPECT_NEAR(d.m_WorldExtent.m_dLon, 19.2, 1e-8);

    // A position a quarter across and half down lands 4 m right and 4 m up.
    double x = 0, y = 0;
    d.MapTransform(-4 / kMetresPerDegreeLat, 4 / kMetresPerDegreeLon, x, y, true);
    EXPECT_NEAR(x, 4, 1e-9);
    EXPECT_NEAR(y, 4, 1e-9);
    double lon = 0, lat = 0;
    d.MapTransform(x, y, lon, lat, false);
    EXPECT_NEAR(lat * kMetresPerDegreeLat, -4, 1e-6);
    EXPECT_NEAR(lon * kMetresPerDegreeLon, 4, 1e-6);
  }
}

TEST_F(MapLoadingTest, WithoutAMapViewTheWorldStaysTwentyPerCentLarger) {
  panes.client = CSize();  // the table view is shown
  const std::string path = Write("m.mrj", PlainFile(Picture(8, 4, qRgb(1, 2, 3)), EquatorMatrix(8, 4, 16, 8)));
  ASSERT_TRUE(Load(path, 1).empty());
  EXPECT_NEAR(doc.m_WorldOrigin.m_dLat, -0.8, 1e-9);
  EXPECT_NEAR(doc.m_WorldOrigin.m_dLon, -1.6, 1e-9);
  EXPECT_NEAR(doc.m_WorldExtent.m_dLat, 9.6, 1e-9);
  EXPECT_NEAR(doc.m_WorldExtent.m_dLon, 19.2, 1e-9);
}

TEST_F(MapLoadingTest, AProjectWithChannelsIsLoadedAgainOntoTheMap) {
  doc.m_ApList.resize(1);
  const std::string path = Write("m.ulj", PackedFile(Picture(8, 4, qRgb(1, 2, 3)), EquatorMatrix(8, 4, 16, 8)));
  ASSERT_TRUE(Load(path, 3).empty());
  ASSERT_NE(doc.m_pLoadThread, nullptr);
  EXPECT_TRUE(doc.m_pLoadThread->Join(60000));
}

TEST_F(MapLoadingTest, RefusedFilesAreReportedAndChangeNothing) {
  LoadFirstMap();
  const QImage image = Picture(8, 4, qRgb(90, 90, 90));
  const projector::TransformationMatrix t = EquatorMatrix(8, 4, 16, 8);
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    int filter;
    std::string message;
  };
  const Case cases[] = {
      // "Projection Files" reads plain files only.
      {"packed.ulj", PackedFile(image, t), 1, "File is not recognized as a MRJ file."},
      {"plain.mrj", PlainFile(image, t), 3, "File is not recognized as a ULJ file."},
      {"type2.ulj", PackedFile(image, t, 2), 3, "Unsupported ULJ Filetype. May be for a different product."},
      {"short.mrj", {0x20, 0x4A}, 2, "File is not recognized as a MRJ file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MapState before(doc);
    const auto asked = Load(Write(c.name, c.bytes), c.filter);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].caption, "Replace Geo-Coded Map");
    EXPECT_EQ(asked[1].text, c.message);
    EXPECT_EQ(asked[1].caption, "Invalid File");
    EXPECT_EQ(asked[1].type, UINT(MB_OK | MB_ICONERROR));
    EXPECT_TRUE(MapState(doc) == before);
  }
  // A file that cannot be opened leaves the old map too.
  const MapState before(doc);
  const auto asked = Load(dir.Path("missing.mrj"), 2);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].text, "Could not open file \"" + dir.Path("missing.mrj") + "\"\nNo such file or directory");
  EXPECT_EQ(asked[1].caption, "File Open Error");
  EXPECT_TRUE(MapState(doc) == before);
  // So does one that another program extends once it is open.
  const std::string growing = Write("growing.mrj", PlainFile(image, t));
  CFile file;
  ASSERT_TRUE(file.Open(growing, CFile::modeRead | CFile::typeBinary));
  std::FILE* more = std::fopen(growing.c_str(), "ab");
  ASSERT_NE(more, nullptr);
  std::fputs("more", more);
  std::fclose(more);
  platform::ModalScript script;
  EXPECT_FALSE(doc.ReadPlainMap(&file));
  EXPECT_EQ(script.Messages(), std::vector<std::string>{platform::kChangedWhileReadText});
  EXPECT_TRUE(MapState(doc) == before);
}

TEST_F(MapLoadingTest, TheReplacementQuestionAndTheAllFilesFilter) {
  LoadFirstMap();
  const std::string other = Write("other.mrj", PlainFile(Picture(8, 4, 0), EquatorMatrix(8, 4, 16, 8)));
  const MapState before(doc);
  auto asked = Load(other, 2, IDNO);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text,
            "Replacing current geo-coded map will results in recalculation. Do you really want to do it?");
  EXPECT_EQ(asked[0].type, UINT(MB_YESNO | MB_ICONINFORMATION));
  EXPECT_TRUE(MapState(doc) == before);

  // "All Files" reads nothing and says nothing, but starts the project
  // over: the replaced map is gone and the analysis must be redone.
  asked = Load(other, 4);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_FALSE(doc.m_bMapLoaded);
  EXPECT_FALSE(doc.m_bProcessed);
  EXPECT_FALSE(doc.m_bDataLoaded);
  EXPECT_FALSE(doc.m_bProjected);
  EXPECT_EQ(doc.m_nMapPictureSize, 0);
  EXPECT_EQ(doc.m_nMapKind, 4);
  EXPECT_EQ(doc.m_MapPicture.m_pPicture, nullptr);
  EXPECT_EQ(panes.mapShownCalls.back(), false);
}

// "All Files" over a survey on a map takes the map away; the survey is read
// again in degrees, and the next map takes it as any survey.
TEST_F(MapLoadingTest, AllFilesOverAProjectedSurveyReadsItAgainForTheNextMap) {
  CDataFile log;
  log.m_strPath = testsupport::SourcePath("samples/larkmoor.MRX");
  log.m_strTitle = "larkmoor.MRX";
  log.m_bSelected = TRUE;
  doc.m_DataFiles = {log};
  const auto finishLoad = [&] {
    ASSERT_TRUE(doc.m_pLoadThread);
    ASSERT_TRUE(doc.m_pLoadThread->Join(60000));
    QCoreApplication::processEvents();
  };
  ASSERT_TRUE(doc.StartLoadDataThread());
  ASSERT_NO_FATAL_FAILURE(finishLoad());
  const std::vector<CAPInfo> read = doc.m_ApList;
  ASSERT_FALSE(read.empty());
  const std::string map = testsupport::SourcePath("samples/larkmoor.mrj");
  ASSERT_TRUE(Load(map, 2).empty());
  ASSERT_NO_FATAL_FAILURE(finishLoad());
  ASSERT_TRUE(doc.m_bProjected);
  const std::vector<CAPInfo> projected = doc.m_ApList;

  ASSERT_EQ(Load(map, 4).size(), 1u);  // only the replacement question
  ASSERT_NO_FATAL_FAILURE(finishLoad());
  EXPECT_FALSE(doc.m_bMapLoaded);
  EXPECT_FALSE(doc.m_bProjected);
  ASSERT_EQ(doc.m_ApList.size(), read.size());
  EXPECT_EQ(doc.m_ApList[0].m_geoOrigin.m_dLat, read[0].m_geoOrigin.m_dLat);
  EXPECT_EQ(doc.m_ApList[0].m_geoOrigin.m_dLon, read[0].m_geoOrigin.m_dLon);
  EXPECT_TRUE(doc.m_bDataLoaded);

  ASSERT_TRUE(Load(map, 2).empty());
  ASSERT_NO_FATAL_FAILURE(finishLoad());
  EXPECT_TRUE(doc.m_bProjected);
  ASSERT_EQ(doc.m_ApList.size(), projected.size());
  EXPECT_EQ(doc.m_ApList[0].m_geoOrigin.m_dLat, projected[0].m_geoOrigin.m_dLat);
  EXPECT_EQ(doc.m_ApList[0].m_geoOrigin.m_dLon, projected[0].m_geoOrigin.m_dLon);
  EXPECT_FALSE(doc.m_Track.empty());
}

TEST_F(MapLoadingTest, AMatrixThatCannotBeMeasuredShowsThePictureButKeepsTheScales) {
  projector::TransformationMatrix singular;
  singular.m[0] = 1;
  singular.m[1] = 2;
  singular.m[4] = 2;
  singular.m[5] = 4;
  // The top edge on the equator, the picture reaching 120 degrees south:
  // its last row, 30 degrees tall, lies more than half of it past the pole.
  projector::TransformationMatrix pastThePole = EquatorMatrix(8, 4, 16, 8);
  pastThePole.m[4] = -4.0 / 120;
  projector::TransformationMatrix notFinite = EquatorMatrix(8, 4, 16, 8);
  notFinite.m[3] = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    projector::TransformationMatrix matrix;
  } cases[] = {{"singular", singular}, {"past the pole", pastThePole}, {"not finite", notFinite}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadFirstMap();
    const double scaleX = doc.m_dPixelScaleX;
    const double worldW = doc.m_WorldExtent.m_dLon;
    const auto asked = Load(Write("flat.mrj", PlainFile(Picture(8, 4, 0), c.matrix)), 2);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].text,
              "The measured points can not be used for projection. Please do the projection again.");
    EXPECT_TRUE(doc.m_bMapLoaded);
    EXPECT_EQ(doc.m_nMapWidth, 8);
    EXPECT_DOUBLE_EQ(doc.m_dPixelScaleX, scaleX);
    EXPECT_DOUBLE_EQ(doc.m_WorldExtent.m_dLon, worldW);
  }
}

TEST_F(MapLoadingTest, AFileCutAtAnyOffsetIsRefusedWithoutChangingTheProject) {
  LoadFirstMap();
  const QImage image = Picture(4, 2, qRgb(40, 50, 60));
  const projector::TransformationMatrix t = EquatorMatrix(4, 2, 8, 4);
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    int filter;
    size_t magicEnd;
  };
  const Case cases[] = {{"cut.mrj", PlainFile(image, t), 2, 4}, {"cut.ulj", PackedFile(image, t), 3, 8}};
  for (const Case& c : cases) {
    const MapState before(doc);
    for (size_t size = 0; size < c.bytes.size(); ++size) {
      SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(size));
      const std::vector<BYTE> cut(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(size));
      const auto asked = Load(Write(c.name, cut), c.filter);
      ASSERT_EQ(asked.size(), 2u);
      if (size >= c.magicEnd) EXPECT_EQ(asked[1].text, kDamaged);
      else EXPECT_NE(asked[1].text.find("File is not recognized"), std::string::npos);
      ASSERT_TRUE(MapState(doc) == before);
    }
    // The whole file is taken.
    EXPECT_TRUE(Load(Write(c.name, c.bytes), c.filter).size() == 1u);
    EXPECT_EQ(doc.m_nMapWidth, 4);
    LoadFirstMap();
  }
}

TEST_F(MapLoadingTest, StoredSizesBeyondTheFileAreRefused) {
  const QImage image = Picture(4, 2, qRgb(40, 50, 60));
  const projector::TransformationMatrix t = EquatorMatrix(4, 2, 8, 4);
  std::vector<BYTE> plain = PlainFile(image, t);
  std::vector<BYTE> packed = PackedFile(image, t);
  auto patch = [](std::vector<BYTE> bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<BYTE>(value >> (8 * i));
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    int filter;
  };
  const Case cases[] = {
      {"huge n", patch(plain, 140, 0x7FFFFFFF), 2},
      {"negative n", patch(plain, 140, 0xFFFFFFF0), 2},
      {"huge P", patch(packed, 145, 0x7FFFFFFF), 3},
      {"huge N", patch(packed, 149, 0x7FFFFFFF), 3},
      {"N past the code", patch(packed, 149, 0x10000), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MapState before(doc);
    const auto asked = Load(Write("bad", c.bytes), c.filter);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, kDamaged);
    EXPECT_TRUE(MapState(doc) == before);
  }
}

// The map is drawn to the size its file gives, whatever size the picture
// decodes to; only a size no picture can have is refused, naming both, and
// the map already loaded stays.
TEST_F(MapLoadingTest, AStoredSizeIsTakenUnlessNoPictureCanHaveIt) {
  LoadFirstMap();
  const QImage image = Picture(8, 6, qRgb(40, 50, 60));
  const projector::TransformationMatrix t = EquatorMatrix(8, 6, 16, 12);  // 2 m per pixel
  const struct Case {
    int32_t width, height;
    bool taken;
  } cases[] = {{100000, 100000, false}, {INT_MAX, INT_MAX, false}, {0, 6, false}, {-8, 6, false},
               {8, 0, false},           {8, -6, false},            {9, 6, true},  {8, 7, true},
               {6, 8, true},            {1, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    projector::ProjectionMap map;
    map.width = c.width;
    map.height = c.height;
    map.matrix = t;
    map.picture = projector::BmpFileFromImage(image);
    const MapState before(doc);
    const auto asked = Load(Write("sized.mrj", projector::EncodePlainMap(map)), 2);
    if (c.taken) {
      ASSERT_EQ(asked.size(), 1u);  // only the replacement question
      EXPECT_EQ(doc.m_nMapWidth, c.width);
      EXPECT_EQ(doc.m_nMapHeight, c.height);
      EXPECT_EQ(doc.m_MapPicture.m_nWidth, c.width);
      EXPECT_EQ(doc.m_MapPicture.m_nHeight, c.height);
      // The picture spans the stored size's metres.
      EXPECT_NEAR(doc.m_MapExtent.m_dLon, 2.0 * c.width, 1e-8);
      EXPECT_NEAR(doc.m_MapExtent.m_dLat, 2.0 * c.height, 1e-8);
      LoadFirstMap();
      continue;
    }
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].text, "The projection file gives its picture as " + std::to_string(c.width) + " x " +
                                 std::to_string(c.height) +
                                 " pixels, a size no picture can have (the picture it holds is 8 x 6 pixels).");
    EXPECT_EQ(asked[1].caption, "Invalid File");
    EXPECT_TRUE(MapState(doc) == before);
  }
  // A packed file's size is its BMP's own, also when the rows are stored
  // top-down (a negative height).
  std::vector<BYTE> topDown = projector::BmpFileFromImage(image);
  topDown[22] = static_cast<BYTE>(-6);
  std::fill(topDown.begin() + 23, topDown.begin() + 26, BYTE{0xFF});
  ASSERT_EQ(Load(Write("topdown.ulj", projector::EncodePackedMap(t, topDown)), 3).size(), 1u);
  EXPECT_EQ(doc.m_nMapWidth, 8);
  EXPECT_EQ(doc.m_nMapHeight, 6);
  EXPECT_EQ(doc.m_MapPicture.m_nHeight, 6);
}

// A pipe chosen as the map is refused at once instead of waiting for a
// writer, and the map already loaded stays.
TEST_F(MapLoadingTest, APipeIsNotOpened) {
  LoadFirstMap();
  const std::string fifo = dir.Path("pipe.mrj");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const MapState before(doc);
  const auto asked = Load(fifo, 2);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].text, "Could not open file \"" + fifo + "\"\nNot a regular file");
  EXPECT_TRUE(MapState(doc) == before);
}

// Memory running out at any allocation of a map's read refuses the map with
// a message and leaves the open one as it was.
TEST_F(MapLoadingTest, RunningOutOfMemoryAnywhereInAReadKeepsTheOldMap) {
  LoadFirstMap();
  const std::string path = Write("second.mrj", PlainFile(Picture(40, 30, qRgb(10, 120, 10)),
                                                         EquatorMatrix(40, 30, 400, 300)));
  // Reads the file with the n-th allocation failing.
  const auto read = [&](long n) {
    CFile file;
    EXPECT_TRUE(file.Open(path, CFile::modeRead | CFile::typeBinary));
    allocationfault::FailAllocation(n);
    return doc.ReadPlainMap(&file);
  };
  long total = 0;
  {
    platform::ModalScript script;
    ASSERT_TRUE(read(LONG_MAX));
    total = allocationfault::Counted();
    allocationfault::Disarm();
  }
  ASSERT_GE(total, 3);
  for (long n : allocationfault::FaultPoints(total)) {
    LoadFirstMap();
    const MapState before(doc);
    platform::ModalScript script;
    const BOOL taken = read(n);
    ASSERT_TRUE(allocationfault::Disarm()) << n;
    if (taken) continue;  // the failure was met by code that does without that memory
    const std::vector<std::string> said = script.Messages();
    ASSERT_FALSE(said.empty()) << n;
    EXPECT_TRUE(allocationfault::SaysOutOfMemory(said[0])) << said[0] << " at " << n;
    ASSERT_TRUE(MapState(doc) == before) << "changed by a failure at allocation " << n << " of " << total;
  }

  // Through the command's own path, where memory may also run out once the
  // map is in (naming the project, fitting the plot): a message, never an
  // end of the program.
  const auto load = [&](CPlenvarDoc& into, long n) {
    allocationfault::FailAllocation(n);
    return into.LoadMapFile(path, 2);
  };
  {
    CPlenvarDoc probe;
    platform::ModalScript script;
    ASSERT_TRUE(load(probe, LONG_MAX));
    total = allocationfault::Counted();
    allocationfault::Disarm();
  }
  for (long n : allocationfault::FaultPoints(total)) {
    CPlenvarDoc fresh;
    platform::ModalScript script;
    const bool loaded = load(fresh, n);
    ASSERT_TRUE(allocationfault::Disarm()) << n;
    if (loaded) continue;
    const std::vector<std::string> said = script.Messages();
    ASSERT_FALSE(said.empty()) << n;
    EXPECT_TRUE(allocationfault::SaysOutOfMemory(said[0])) << said[0] << " at " << n;
  }
}

}  // namespace
