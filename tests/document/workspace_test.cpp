#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "analyzer/document/paneslink.h"
#include "analyzer/document/plenvardoc.h"
#include "platform/binaryio.h"
#include "platform/filedialog.h"
#include "platform/modal.h"
#include "platform/savefile.h"
#include "tests/document/allocationfault.h"
#include "tests/support/testsupport.h"

namespace {

// Holds the panel and view state a work space stores, as the real panes
// would, and records what reading rebuilt.
class StatePanes : public CPanesLink {
 public:
  WorkSpacePanelState GetWorkSpacePanel() override { return panel; }
  void SetWorkSpacePanel(const WorkSpacePanelState& state, bool withCoverage) override {
    panel = state;
    coverageState = withCoverage;
  }
  int32_t GetViewShowMap() override { return showMap; }
  void SetMapShown(bool shown) override { showMap = shown; }
  void BuildChannelImages() override { ++imagesBuilt; }
  void FillChannelTree() override { ++treeFilled; }
  void SetPowerRangeValues(int low, int high) override { powerRange = {low, high}; }
  void SetTransparencyLow(int percent) override { transparency = percent; }
  void ShowWorkSpaceGraph(bool coverage, int type, int low, int high) override {
    graph = {coverage ? 1 : 0, type, low, high};
  }
  void SetResolutionRange(int axis, double value, double, double, double,
                          const std::string& unit) override {
    resolution[axis] = {value, unit};
  }

  WorkSpacePanelState panel;
  bool coverageState = false;
  int32_t showMap = 0;
  int imagesBuilt = 0, treeFilled = 0;
  std::pair<int, int> powerRange{};
  int transparency = -1;
  std::array<int, 4> graph{};
  std::pair<double, std::string> resolution[2];
};

std::vector<BYTE> BmpBytes(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(qRgb(10, 120, 30));
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  const QByteArray& data = buffer.data();
  return {data.begin(), data.end()};
}

CData Sample(int count, double lat, double lon, double value, double stat = 0) {
  CData d;
  d.m_nCount = count;
  d.m_dLat = lat;
  d.m_dLon = lon;
  d.m_dValue = value;
  d.m_dStat = stat;
  return d;
}

CData_Area Area(double base) {
  CData_Area a;
  for (int i = 0; i < 4; ++i) {
    a.m_dX[i] = base + i;
    a.m_dY[i] = base - i;
  }
  a.m_nPoints = 4;
  return a;
}

// A processed project with a map, two channels and coverage; every stored
// member holds a value other than its default.
void FillProject(CPlenvarDoc& d, StatePanes& panes, bool coverage) {
  d.m_nMapKind = 1;
  d.m_nMapWidth = 4;
  d.m_nMapHeight = 3;
  for (int i = 0; i < 16; ++i) d.m_dMapTransform[i] = 0.5 * i - 1;
  d.m_MapFileBytes = BmpBytes(4, 3);
  d.m_nMapPictureSize = static_cast<int32_t>(d.m_MapFileBytes.size());

  CDataFile file;
  file.m_strTitle = "north.mrx";
  file.m_strPath = "/surveys/north.mrx";
  file.m_strDate = "";
  file.m_strNotes = "first<br>walk";
  file.m_bSelected = 1;
  d.m_DataFiles = {file, file};
  d.m_DataFiles[1].m_bSelected = 0;
  CApFile site;
  site.m_strDirection = "90";
  site.m_strAntennaHeight = "12.50";
  site.m_strNotes = "roof";
  site.m_strTransPower = "20";
  d.m_ApFiles = {site, CApFile{}};
  d.m_bMergeData = FALSE;
  d.m_bShowLegend = TRUE;
  d.m_TrackCountPerFile = {3, 0};
  d.m_FileColors = {0x112233, 0x445566};
  d.m_TrackGpsFix = {2, 1, 2};
  CDataPoint point;
  point.m_Header.m_dLat = 51.5;
  point.m_Header.m_dLon = -1.25;
  point.m_Header.m_nYear = 2006;
  point.m_Header.m_nSamples = 2;
  point.m_Header.m_Reserved[5] = 0xAB;
  point.m_Samples.resize(2);
  point.m_Samples[0].m_nChannel = 6;
  point.m_Samples[0].m_nRssi = -70;
  point.m_Samples[0].m_dFreq = 2437.0;
  point.m_Samples[1].m_nChannel = 300;
  point.m_Samples[1].m_nRssi = -91;
  point.m_Samples[1].m_dFreq = 5500.0;
  d.m_Points = {point, CDataPoint{}};

  d.m_bProjected = TRUE;
  d.m_dPixelScaleX = 2.5;
  d.m_dPixelScaleY = 3.5;
  d.m_MapExtent = {300, 400};
  d.m_MapOrigin = {10, 20};
  d.m_DataExtent = {250, 380};
  d.m_DataOrigin = {11, 21};
  d.m_WorldExtent = {320, 420};
  d.m_WorldOrigin = {9, 19};
  d.m_Track = {Sample(1, 12, 22, -60), Sample(2, 13, 23, -61), Sample(1, 14, 24, -62)};
  d.m_Altitude = {1000, 1100, 1200};
  d.m_Velocity = {50, 60, 70};

  d.m_ApList.resize(2);
  CAPInfo& a = d.m_ApList[0];
  a.m_dFreq = 2437;
  a.m_strMac = "00:11:22:33:44:55";
  a.m_strName = "Depot";
  a.m_nBsBitmap = 186;
  a.m_nBsBitmapIndex = 2;
  a.m_bBsInput = 1;
  a.m_nState = 3;
  a.m_bSelected = 1;
  a.m_crColor = 0x0000FF;
  a.m_nChannel = 6;
  a.m_dSlope = -35.2;
  a.m_dIntercept = -40.1;
  a.m_dShadowStd = 6.5;
  a.m_geoBs = {100, 200};
  a.m_geoOrigin = {90, 190};
  a.m_geoSize = {30, 40};
  a.m_nGridRows = 2;
  a.m_nGridCols = 3;
  a.m_fRadius = 125.5f;
  a.m_dGridMax = -50;
  a.m_dGridMin = -100;
  a.m_Grid = {-50, -60, -70, -80, -90, -100};
  a.m_LocalMeans = {Sample(4, 1, 2, -70, 0.75), Sample(5, 3, 4, -72, 0.5)};
  a.m_Data = {Sample(1, 1, 2, -71), Sample(1, 3, 4, -73), Sample(1, 5, 6, -75)};
  CAPInfo& b = d.m_ApList[1];
  b.m_strName = "BS #2";
  b.m_nChannel = 0x12C;  // only the low byte is kept
  b.m_LocalMeans = {Sample(2, 7, 8, -80, 0.25)};

  d.m_bDataLoaded = TRUE;
  d.m_bClustering = TRUE;
  d.m_bStarted = 1;
  d.m_bWorkSpaceNamed = 1;
  d.m_bProcessed = TRUE;
  d.m_bShowBsMarkers = FALSE;
  d.m_bCoverageComputed = coverage;
  d.m_bCoverageValid = coverage;
  d.m_bShowCellRadius = TRUE;
  d.m_bShowContour = TRUE;
  d.m_bShowBands = TRUE;
  d.m_bShowCoverage = FALSE;
  d.m_bMapLoaded = TRUE;
  d.m_bCoverageOverlay = 0;
  d.m_dUnitFactor = 1.0;
  d.m_nGridLines = 7;
  d.m_bGridY = TRUE;
  d.m_bGridX = TRUE;
  d.m_nTransparency = 128;
  d.m_dStoredValue = 4.25;
  d.m_bShowPath = TRUE;
  d.m_nGridRows = 2;
  d.m_nGridCols = 3;
  d.m_nGraphType = 2;
  d.m_nBsAnalysis = 1;
  d.m_nLastBsAnalysis = 2;
  d.m_nColorMode = 1;
  d.m_nPowerRangeMax = -30;
  d.m_nPowerRangeMin = -110;
  d.m_dPowerMax = -40.5;
  d.m_dPowerMin = -105.5;
  d.m_dSnrMax = 35.5;
  d.m_dSnrMin = 3.5;
  d.m_dGridResX = 12.5;
  d.m_dGridResY = 13.5;
  d.m_dMeanLevel = -77;
  d.m_dMeanLevel2 = -78;

  panes.panel = {0.9f, 0.8f, 150.f, -95.f, 1, 1, 0, 1, 1, 1, -100, -45};
  panes.showMap = 1;

  if (coverage) {
    d.m_PowerContourLow = {Area(1), Area(2)};
    d.m_PowerContourHigh = {Area(3)};
    CData_Contour line;
    line.m_dX[0] = 1, line.m_dX[1] = 2, line.m_dY[0] = 3, line.m_dY[1] = 4;
    d.m_PowerContourLines = {line};
    d.m_PowerContourLineIndex = {CData_Pos{}};
    d.m_PowerContourLineIndex[0].m_nCount = 1;
    d.m_PowerContourLineIndex[0].m_nRed = 255;
    d.m_PowerBands = {Area(4)};
    d.m_SnrBands = {Area(5)};
    d.m_SnrBandIndex = d.m_PowerContourLineIndex;
    d.m_OverlayContourLines = {line, line};
    d.m_OverlayBandIndex = d.m_PowerContourLineIndex;
    d.m_StrongestApColors = {1, 2, 3, 4, 5, 6};
    d.m_MixedApColors = {7, 8, 9, 10, 11, 12};
    d.m_PowerGrid = {-50, -60, -70, -80, -90, -100};
    d.m_SnrGrid = {30, 25, 20, 15, 10, 5};
    d.m_OverlayGrid = {0, 1, 2, 9, 12, 3};
  }

  d.m_bColorPath = TRUE;
  d.m_bColorPathNpt = TRUE;
  d.m_dNptMax = 90;
  d.m_dNptMin = 2;
  d.m_dReliabilityMax = 0.95;
  d.m_dReliabilityMin = 0.05;
  d.m_dReliabilityWindow = 2;
  d.m_dVariationMax = 12;
  d.m_dVariationMin = 2;
  d.m_dVariationReliability = 0.8;
}

// Size of section 8 of a file written by FillProject.
constexpr size_t kTailSize = 5 * 4 + 8 * 8 + 3 * 8;

// A work-space file of a project with coverage results.
std::vector<uint8_t> ProjectFileWithCoverage() {
  CPlenvarDoc source;
  StatePanes sourcePanes;
  source.m_pPanes = &sourcePanes;
  FillProject(source, sourcePanes, true);
  return source.WorkSpaceBytes();
}

class WorkSpaceTest : public ::testing::Test {
 protected:
  WorkSpaceTest() {
    doc.m_pPanes = &panes;
    saved.m_pPanes = &savedPanes;
  }

  std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(platform::ReadWholeFile(path, bytes));
    return bytes;
  }

  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir.Path(name);
    EXPECT_TRUE(platform::WriteWholeFile(path, bytes));
    return path;
  }

  // File > Open on path; returns the messages shown.
  std::vector<std::string> Open(const std::string& path) {
    platform::ModalScript script;
    script.OnDialog([&](QDialog& d) {
      auto& dialog = dynamic_cast<CFileDialog&>(d);
      EXPECT_EQ(dialog.windowTitle(), "Open a LKQ file");
      dialog.m_strPathName = path;
      return IDOK;
    });
    doc.OnOpenWorkSpace();
    return script.Messages();
  }

  testsupport::TempDir dir;
  StatePanes panes, savedPanes;
  CPlenvarDoc doc, saved;
};

TEST_F(WorkSpaceTest, SaveAndOpenRestoreEveryStoredMember) {
  for (bool coverage : {true, false}) {
    SCOPED_TRACE(coverage);
    CPlenvarDoc source;
    StatePanes sourcePanes;
    source.m_pPanes = &sourcePanes;
    FillProject(source, sourcePanes, coverage);
    const std::string path = dir.Path(coverage ? "full.lkq" : "plain.lkq");
    ASSERT_TRUE(source.WriteWorkSpace(path));
    std::vector<uint8_t> file;
    ASSERT_TRUE(platform::ReadWholeFile(path, file));
    EXPECT_EQ(file, source.WorkSpaceBytes());

    // Read through the command into the fixture's document.
    StatePanes openedPanes;
    doc.m_pPanes = &openedPanes;
    const QImage* const oldCoverage = doc.m_pPowerBitmap;
    EXPECT_TRUE(Open(path).empty());
    // Without coverage in the file the pictures of the first pass stay.
    if (!coverage) {
      EXPECT_EQ(doc.m_pPowerBitmap, oldCoverage);
    }
    // Writing the reopened project again gives the same file: every stored
    // member, the panel's and the view's included, came back.
    EXPECT_EQ(doc.WorkSpaceBytes(), file);
    EXPECT_EQ(doc.m_strWorkSpacePath, path);
    EXPECT_EQ(doc.GetPathName(), path);
    EXPECT_EQ(doc.m_bNoData, 0);

    // What the file does not hold is rebuilt from it.
    EXPECT_TRUE(doc.m_bMapLoaded);
    EXPECT_EQ(doc.m_bLatLon, 0);
    EXPECT_EQ(doc.m_MapPicture.m_nWidth, 4);
    EXPECT_EQ(doc.m_ApList[1].m_nChannel, 0x2C);
    EXPECT_EQ(doc.m_ApList[0].m_LocalMeans[1].m_dStat, 0.5);
    ASSERT_NE(doc.m_ApList[0].m_pGridBitmap, nullptr);
    EXPECT_EQ(doc.m_ApList[0].m_pGridBitmap->size(), QSize(2, 3));
    EXPECT_EQ(openedPanes.showMap, 1);
    EXPECT_EQ(openedPanes.imagesBuilt, 1);
    EXPECT_EQ(openedPanes.treeFilled, 1);
    EXPECT_EQ(openedPanes.powerRange, std::make_pair(-110, -30));
    EXPECT_EQ(openedPanes.resolution[0].second, "Meter(X)");
    EXPECT_EQ(openedPanes.resolution[1].first, 13.5);
    // Signal-to-noise shown: the contour range from its truncated limits.
    EXPECT_EQ(openedPanes.graph, (std::array<int, 4>{coverage ? 1 : 0, 2, 3, 35}));
    if (coverage) {
      ASSERT_NE(doc.m_pOverlayBitmap, nullptr);
      EXPECT_EQ(doc.m_pOverlayBitmap->size(), QSize(3, 2));
      // Nine or more channels: hue 60, saturation 0.5, value 1.
      EXPECT_EQ(doc.m_pOverlayBitmap->pixel(1, 0), qRgb(255, 255, 127));
      // None: hue 240, saturation 1, value 0.5.
      EXPECT_EQ(doc.m_pOverlayBitmap->pixel(0, 1), qRgb(0, 0, 127));
      ASSERT_NE(doc.m_pPowerMixBitmap, nullptr);
      EXPECT_FALSE(doc.m_pSnrBitmap->isNull());
    }
    doc.m_pPanes = &panes;
  }
}

// The file keeps a channel's low byte; the samples give the number back.
TEST_F(WorkSpaceTest, ChannelNumbersComeBackFromTheSamples) {
  CPlenvarDoc source;
  StatePanes sourcePanes;
  source.m_pPanes = &sourcePanes;
  FillProject(source, sourcePanes, false);
  const struct {
    double freq;
    int16_t channel;    // the channel's real number
    int16_t sampled;    // the number its samples carry (0: no sample)
    int16_t reopened;
    double off = 0;     // the sample's frequency off the channel's
  } cases[] = {
      {2412.0, 2401, 2401, 2401},   {2417.0, 4401, 4401, 4401}, {2422.0, 7401, 7401, 7401},
      {2427.0, 12401, 12401, 12401}, {2432.0, 300, 0, 44},      // no sample says: the byte stays
      {2437.0, 513, 770, 1},                                      // a sample of another number
      {2442.0, 261, 261, 261, 0.000009},                          // within the frequency tolerance
      {2447.0, 262, 262, 6, 0.00002},                             // beyond it
      {2452.0, 264, 264, 264, -0.000009},                         // within it from below
      {std::nan(""), 519, 775, 775, 2500},                        // no frequency: any sample of its byte
  };
  CDataPoint point;
  source.m_ApList.resize(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    source.m_ApList[i].m_dFreq = cases[i].freq;
    source.m_ApList[i].m_nChannel = cases[i].channel;
    if (cases[i].sampled == 0) continue;
    CDssData sample;
    sample.m_nChannel = cases[i].sampled;
    sample.m_dFreq = std::isnan(cases[i].freq) ? cases[i].off : cases[i].freq + cases[i].off;
    point.m_Samples.push_back(sample);
  }
  point.m_Header.m_nSamples = static_cast<uint16_t>(point.m_Samples.size());
  source.m_Points = {point};
  ASSERT_TRUE(doc.ReadWorkSpaceBytes(source.WorkSpaceBytes()));
  ASSERT_EQ(doc.m_ApList.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(doc.m_ApList[i].m_nChannel, cases[i].reopened) << cases[i].channel;
}

TEST_F(WorkSpaceTest, FileStartsWithMagicKindAndInputs) {
  CDataFile file;
  file.m_strTitle = "Site1";
  saved.m_DataFiles = {file};
  saved.m_nMapKind = 0;
  const std::vector<uint8_t> bytes = saved.WorkSpaceBytes();
  const std::vector<uint8_t> head = {
      0x20, 0x51, 0x4B, 0x4C,                  // 'LKQ '
      0x00, 0x00, 0x00, 0x00,                  // no map: the file list follows
      0x01, 0x00, 0x00, 0x00,                  // one log file
      0x06, 0x00, 0x00, 0x00, 'S', 'i', 't', 'e', '1', 0x00,
      0x01, 0x00, 0x00, 0x00, 0x00,            // empty path
  };
  ASSERT_GE(bytes.size(), head.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + head.size()), head);
}

// The transparency thumb comes back at the percent nearest the stored alpha
// (the low byte the view blends with): a thumb at 75 % stores 191 and shows
// 75 again, not 74. Every percent the thumb stores comes back as itself.
TEST_F(WorkSpaceTest, TransparencyComesBackAtTheNearestPercent) {
  std::vector<std::pair<int32_t, int>> cases = {{191, 75}, {190, 75}, {127, 50}, {56, 22}, {2, 1},
                                                {1, 0},    {0, 0},    {255, 100}, {256 + 191, 75}};
  for (int percent = 0; percent <= 100; ++percent) cases.emplace_back(percent * 255 / 100, percent);
  const std::string path = dir.Path("transparency.lkq");
  for (const auto& [stored, percent] : cases) {
    saved.m_nTransparency = stored;
    ASSERT_TRUE(saved.WriteWorkSpace(path));
    panes.transparency = -1;
    EXPECT_TRUE(Open(path).empty());
    EXPECT_EQ(doc.m_nTransparency, stored);
    EXPECT_EQ(panes.transparency, percent) << stored;
  }
}

// Offsets worked out by hand from the layout: an empty project up to its
// track, then one track sample and one channel.
TEST_F(WorkSpaceTest, TrackAndChannelFieldsLieWhereTheLayoutPutsThem) {
  saved.m_Track = {Sample(7, 12.5, 22.5, -60.5)};
  saved.m_Altitude = {1234};
  saved.m_Velocity = {-5};
  saved.m_ApList.resize(1);
  saved.m_ApList[0].m_strName = "Site1";
  saved.m_ApList[0].m_nChannel = 0x12C;
  saved.m_ApList[0].m_LocalMeans = {Sample(3, 1.5, 2.5, -70.5)};
  const std::vector<uint8_t> bytes = saved.WorkSpaceBytes();
  platform::BinaryReader in(bytes);
  in.Seek(152);
  EXPECT_EQ(in.I32LE(), 1);  // track samples
  EXPECT_EQ(in.I32LE(), 7);  // count, value, latitude, longitude
  EXPECT_EQ(in.F64LE(), -60.5);
  EXPECT_EQ(in.F64LE(), 12.5);
  EXPECT_EQ(in.F64LE(), 22.5);
  EXPECT_EQ(in.I32LE(), 1234);
  EXPECT_EQ(in.I32LE(), -5);
  EXPECT_EQ(in.I32LE(), 1);  // channels
  in.Skip(8 + 5);            // frequency, empty MAC
  EXPECT_EQ(in.I32LE(), 6);  // five characters and the zero
  std::string name(6, '?');
  in.Bytes(name.data(), 6);
  EXPECT_EQ(name, std::string("Site1\0", 6));
  in.Skip(4 + 4 + 1 + 4 + 1 + 4);
  EXPECT_EQ(in.U8(), 0x2C);  // the channel number's low byte
  in.Skip(3 * 8 + 6 * 8);
  EXPECT_EQ(in.I32LE(), 0);  // never processed: no grid doubles follow
  EXPECT_EQ(in.I32LE(), 0);
  in.Skip(4 + 2 * 8);
  EXPECT_EQ(in.I32LE(), 1);  // local means: count, latitude, longitude, value
  EXPECT_EQ(in.I32LE(), 3);
  EXPECT_EQ(in.F64LE(), 1.5);
  EXPECT_EQ(in.F64LE(), 2.5);
  EXPECT_EQ(in.F64LE(), -70.5);
  EXPECT_EQ(in.I32LE(), 0);  // no samples
  // Settings, panel state, and straight on to the path colouring: no
  // coverage was computed.
  EXPECT_EQ(bytes.size(), in.Position() + (27 * 4 + 10 * 8) + 9 * 4 +
                              (5 * 4 + 8 * 8 + 8));
  ASSERT_TRUE(in.Ok());
}

// The name written is the name asked about: ".lkq" is added to a name of
// another kind, and the replace question names the final file.
TEST_F(WorkSpaceTest, SaveAsNamesTheFileAndSaveReusesIt) {
  std::filesystem::create_directories(dir.Path("Survey.2006"));
  ASSERT_TRUE(platform::SaveWholeFile(dir.Path("Site.lkq"), std::string_view("kept")));
  const struct {
    std::string chosen, written;
    int replaceAnswer;  // 0: no question
  } cases[] = {
      {"Survey.2006/Site", "Survey.2006/Site.lkq", 0},
      {"Site", "", IDNO},  // declined: the dialog again, cancelled
      {"Site.other", "Site.lkq", IDYES},
      {"Site.old.txt", "Site.lkq", IDYES},
      {"Site.LKQ", "Site.lkq", IDYES},
      {"Site.lkq", "Site.lkq", IDYES},
  };
  // A titled project is no exception: the dialog opens with no name.
  saved.SetTitle("larkmoor.mrj");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    platform::ModalScript script;
    std::string proposed = "(no dialog)";
    script.OnDialog([&](QDialog& d) {
      auto& dialog = dynamic_cast<CFileDialog&>(d);
      proposed = dialog.m_strPathName;
      dialog.m_strPathName = dir.Path(c.chosen);
      return IDOK;
    });
    if (c.replaceAnswer) script.Answer(c.replaceAnswer);
    saved.m_bWorkSpaceNamed = 0;
    saved.OnSaveWorkSpaceAs();
    EXPECT_EQ(proposed, "");
    const std::vector<std::string> messages = script.Messages();
    if (c.replaceAnswer) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0], dir.Path("Site.lkq") + " already exists.\nDo you want to replace it?");
    } else {
      EXPECT_TRUE(messages.empty());
    }
    if (c.written.empty()) {
      EXPECT_EQ(saved.m_bWorkSpaceNamed, 0);
      EXPECT_EQ(ReadFile(dir.Path("Site.lkq")), std::vector<uint8_t>({'k', 'e', 'p', 't'}));
    } else {
      EXPECT_EQ(saved.m_strWorkSpacePath, dir.Path(c.written));
      EXPECT_GT(ReadFile(dir.Path(c.written)).size(), 4u);
    }
  }
  // Save after Save As: the same file, no dialog.
  std::filesystem::remove(dir.Path("Site.lkq"));
  {
    platform::ModalScript script;
    saved.OnSaveWorkSpace();
    EXPECT_TRUE(script.Requests().empty());
    EXPECT_TRUE(std::filesystem::exists(dir.Path("Site.lkq")));
  }

  // Cancelled naming writes nothing; the table view refuses.
  CPlenvarDoc fresh;
  platform::ModalScript cancel;
  cancel.OnDialog([](QDialog&) { return IDCANCEL; });
  fresh.OnSaveWorkSpace();
  EXPECT_EQ(fresh.m_bWorkSpaceNamed, 0);
  fresh.m_bTableView = TRUE;
  fresh.OnSaveWorkSpaceAs();
  EXPECT_EQ(cancel.Messages(), std::vector<std::string>{"Please Select Graph Window"});
}

TEST_F(WorkSpaceTest, WorkSpaceCommandsWaitForARunningWorker) {
  saved.m_strWorkSpacePath = dir.Path("busy.lkq");
  saved.m_bWorkSpaceNamed = 1;
  ASSERT_TRUE(saved.TryBeginWorker());
  {
    platform::ModalScript script;
    saved.OnSaveWorkSpace();
    saved.OnOpenWorkSpace();
    EXPECT_EQ(script.Messages().size(), 2u);  // two refusals, no file dialog
    EXPECT_EQ(script.Unanswered(), 2);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("busy.lkq")));
  }
  saved.EndWorker();
  platform::ModalScript script;
  saved.OnSaveWorkSpace();
  EXPECT_TRUE(std::filesystem::exists(dir.Path("busy.lkq")));
}

TEST_F(WorkSpaceTest, FailedSaveIsReportedAndKeepsTheOldFile) {
  const std::string missing = dir.Path("no-such-folder/site.lkq");
  platform::ModalScript script;
  EXPECT_FALSE(saved.WriteWorkSpace(missing));
  EXPECT_EQ(script.Messages(), std::vector<std::string>{"Can not open the file!\n" + missing +
                                                        " could not be written: No such file or directory."});
  EXPECT_FALSE(std::filesystem::exists(missing));

  // A save that cannot complete (the target is a folder) leaves what was
  // there and no temporary file.
  const std::string folder = dir.Path("taken.lkq");
  std::filesystem::create_directories(folder + "/inside");
  EXPECT_FALSE(saved.WriteWorkSpace(folder));
  EXPECT_TRUE(std::filesystem::exists(folder + "/inside"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("")), std::filesystem::directory_iterator()), 1);
}

// The project open before a refused read, as a file image and the members
// the reader might set on its own.
struct Snapshot {
  explicit Snapshot(CPlenvarDoc& d)
      : bytes(d.WorkSpaceBytes()), kind(d.m_nMapKind), loaded(d.m_bMapLoaded),
        path(d.m_strWorkSpacePath), power(d.m_pPowerBitmap) {}
  bool operator==(const Snapshot&) const = default;
  std::vector<uint8_t> bytes;
  int32_t kind;
  BOOL loaded;
  std::string path;
  QImage* power;
};

TEST_F(WorkSpaceTest, TruncatedFileIsRefusedAndChangesNothing) {
  const std::vector<uint8_t> file = ProjectFileWithCoverage();
  // The open project: a different one, with coverage pictures of its own.
  const auto prepare = [&] {
    FillProject(doc, panes, false);
    doc.m_dNptMax = 77;
    doc.m_bColorPath = FALSE;
    delete doc.m_pPowerBitmap;
    doc.m_pPowerBitmap = new QImage(1, 1, QImage::Format_RGB32);
    doc.m_strWorkSpacePath = "/old/project.lkq";
    return Snapshot(doc);
  };
  Snapshot before = prepare();

  const size_t afterCoverage = file.size() - kTailSize;
  for (size_t length = 0; length < file.size(); ++length) {
    const std::span<const uint8_t> part(file.data(), length);
    const bool read = doc.ReadWorkSpaceBytes(part);
    // A file may end after the coverage results or after the path flag.
    if (length == afterCoverage || length == afterCoverage + 4) {
      EXPECT_TRUE(read) << length;
      EXPECT_EQ(doc.m_dNptMax, 77) << "the missing tail keeps the setting";
      EXPECT_EQ(doc.m_bColorPath, length == afterCoverage + 4 ? TRUE : FALSE);
      before = prepare();
      continue;
    }
    ASSERT_FALSE(read) << length;
    ASSERT_TRUE(Snapshot(doc) == before) << "changed at length " << length;
  }

  // Through File > Open, with its message.
  for (size_t length : {size_t{0}, size_t{6}, size_t{300}, file.size() / 2, file.size() - 1}) {
    const std::string path = WriteFile("cut.lkq", {file.begin(), file.begin() + length});
    const Snapshot again = prepare();
    EXPECT_EQ(Open(path), std::vector<std::string>{"File is not recognized as a LKQ file."});
    EXPECT_TRUE(Snapshot(doc) == again) << length;
  }
}

TEST_F(WorkSpaceTest, HostileFieldsAreRefused) {
  FillProject(saved, savedPanes, true);
  const std::vector<uint8_t> file = saved.WorkSpaceBytes();
  // Every byte of the head and map part set to extreme values: counts and
  // sizes that exceed the file, negative ones, a kind that moves the map
  // part, a picture that no longer decodes.
  CPlenvarDoc pristine;
  const Snapshot untouched(pristine);
  platform::ModalScript script;  // a picture size made too large is named in a message
  const size_t mapPart = 8 + 4 + 8 + 128 + 4 + saved.m_MapFileBytes.size();
  for (size_t offset = 0; offset < mapPart + 64; ++offset) {
    for (uint8_t value : {uint8_t{0xFF}, uint8_t{0x7F}, uint8_t{0x80}}) {
      std::vector<uint8_t> bad = file;
      bad[offset] ^= value;
      CPlenvarDoc target;
      if (!target.ReadWorkSpaceBytes(bad)) {
        ASSERT_TRUE(Snapshot(target) == untouched) << offset;
      }
    }
  }

  // A packed map of an unknown type: its own message, then File > Open's
  // that the file is not recognised; opened by path, its own alone. The
  // open project keeps even its map kind.
  platform::BinaryWriter packed;
  packed.I32LE(0x4C4B5120);
  packed.I32LE(3);
  packed.I32LE(145);
  packed.I32LE(0x554C4A20);
  packed.I16LE(1);
  packed.I16LE(0);
  packed.U8(2);
  packed.Zeros(128 + 4 + 12);
  const std::string path = WriteFile("packed.lkq", packed.Bytes());
  const Snapshot beforePacked(doc);
  const std::string unsupported = "Unsupported UMQ Filetype. May be for a different product.";
  EXPECT_EQ(Open(path), (std::vector<std::string>{unsupported, "File is not recognized as a LKQ file."}));
  EXPECT_TRUE(Snapshot(doc) == beforePacked);
  platform::ModalScript byPath;
  EXPECT_FALSE(doc.OnOpenDocument(path));
  EXPECT_EQ(byPath.Messages(), std::vector<std::string>{unsupported});
  for (const platform::ModalRequest& box : byPath.Requests()) {
    EXPECT_EQ(box.caption, "Invalid File");
    EXPECT_EQ(box.type, UINT{MB_OK | MB_ICONSTOP});
  }
  EXPECT_TRUE(Snapshot(doc) == beforePacked);
}

// The map is drawn to the stored size, whatever size its picture decodes
// to; only a size no picture can have is refused.
TEST_F(WorkSpaceTest, AMapSizeIsTakenUnlessNoPictureCanHaveIt) {
  FillProject(doc, panes, false);
  // The stored picture is 4 x 3 pixels; only the sizes beside it differ.
  const struct Case {
    int32_t kind, width, height;
    bool taken;
  } cases[] = {
      {1, 100000, 100000, false}, {1, 0, 3, false}, {1, -4, 3, false}, {1, 4, 0, false},
      {3, INT_MAX, INT_MAX, false}, {3, 4, -3, false}, {2, 5, 3, true}, {3, 4, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + ": " + std::to_string(c.width) + " x " + std::to_string(c.height));
    FillProject(saved, savedPanes, false);
    saved.m_nMapKind = c.kind;
    saved.m_nMapWidth = c.width;
    saved.m_nMapHeight = c.height;
    const std::string path = WriteFile("sized.lkq", saved.WorkSpaceBytes());
    if (c.taken) {
      EXPECT_TRUE(Open(path).empty());
      EXPECT_EQ(doc.m_nMapWidth, c.width);
      EXPECT_EQ(doc.m_nMapHeight, c.height);
      EXPECT_EQ(doc.m_MapPicture.m_nWidth, c.width);
      EXPECT_EQ(doc.m_MapPicture.m_nHeight, c.height);
      EXPECT_TRUE(doc.m_bMapLoaded);  // the map is shown at that size
      continue;
    }
    const Snapshot before(doc);
    EXPECT_EQ(Open(path), (std::vector<std::string>{
                              "The work space gives its picture as " + std::to_string(c.width) + " x " +
                                  std::to_string(c.height) +
                                  " pixels, a size no picture can have (the picture it holds is 4 x 3 pixels)."}));
    EXPECT_TRUE(Snapshot(doc) == before);
  }
  // Without picture bytes there is no map, whatever the sizes and the
  // stored map flag say.
  FillProject(saved, savedPanes, false);
  saved.m_MapFileBytes.clear();
  saved.m_nMapWidth = 0;
  saved.m_bMapLoaded = TRUE;
  EXPECT_TRUE(Open(WriteFile("nomap.lkq", saved.WorkSpaceBytes())).empty());
  EXPECT_FALSE(doc.m_bMapLoaded);
  // The picture's own size reads back.
  FillProject(saved, savedPanes, false);
  saved.m_nMapKind = 3;
  EXPECT_TRUE(Open(WriteFile("sized.lkq", saved.WorkSpaceBytes())).empty());
  EXPECT_EQ(doc.m_MapPicture.m_nWidth, 4);
  EXPECT_EQ(doc.m_MapPicture.m_nHeight, 3);
}

// Both kinds of work space are read whole, and only from regular files of
// at most 2 GiB: a pipe is refused without waiting for a writer, and a file
// above the bound (here a sparse one) without reading or allocating it.
TEST_F(WorkSpaceTest, OnlyRegularFilesWithinTheBoundAreRead) {
  FillProject(doc, panes, false);
  const std::string fifo = dir.Path("pipe.lkq");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.Path("folder.lkq");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string sparse = dir.Path("sparse.lkq");
  {
    // The magics of both kinds, then 2.5 GiB of holes.
    ASSERT_TRUE(platform::WriteWholeFile(sparse, std::vector<uint8_t>{0x20, 0x51, 0x4B, 0x4C, 0x20, 0x51, 0x4D, 0x55}));
    ASSERT_EQ(::truncate(sparse.c_str(), (off_t{5} << 29)), 0);
  }
  const struct Case {
    std::string path, reason;
  } cases[] = {
      {fifo, "Not a regular file"},
      {folder, "Is a directory"},
      // Reports no size, yet reading it gives bytes far past any bound.
      {"/proc/self/pagemap", "Not a regular file"},
      {sparse, "The file is too large (2684354560 bytes); at most 2147483647 bytes can be read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string told = "Could not open file \"" + c.path + "\"\n" + c.reason;
    const Snapshot before(doc);
    EXPECT_EQ(Open(c.path), std::vector<std::string>{told});
    EXPECT_TRUE(Snapshot(doc) == before);
    platform::ModalScript script;
    EXPECT_FALSE(doc.OnOpenDocument(c.path));
    EXPECT_EQ(script.Messages(), std::vector<std::string>{told});
    EXPECT_TRUE(Snapshot(doc) == before);
  }
  // Nothing of the sparse file is held in memory: the refusal comes from
  // its size alone. The bound leaves room for the sanitizer's bookkeeping.
  const int64_t grown = testsupport::PeakMemoryGrowth([&] {
    platform::ModalScript script;
    doc.OnOpenDocument(sparse);
  });
  EXPECT_GE(grown, 0);
  EXPECT_LT(grown, int64_t{64} << 20);
}

TEST_F(WorkSpaceTest, OpenByPathReadsBothWorkSpaceKinds) {
  FillProject(saved, savedPanes, false);
  saved.m_nMapKind = 0;
  const std::vector<uint8_t> lkq = saved.WorkSpaceBytes();
  // The older kind: any word, its magic, then the same body without a map.
  std::vector<uint8_t> umq = {9, 9, 9, 9, 0x20, 0x51, 0x4D, 0x55};
  umq.insert(umq.end(), lkq.begin() + 8, lkq.end());
  doc.m_strWorkSpacePath = "/kept.lkq";
  {
    platform::ModalScript script;
    EXPECT_TRUE(doc.OnOpenDocument(WriteFile("old.umq", umq)));
    EXPECT_TRUE(script.Messages().empty());
  }
  EXPECT_EQ(doc.m_nMapKind, 0x554D5120);
  // Not written over with a file of the other kind, nor over the work
  // space named before: Save asks.
  EXPECT_EQ(doc.m_strWorkSpacePath, "");
  EXPECT_EQ(doc.m_bWorkSpaceNamed, 0);
  EXPECT_EQ(doc.m_ApList.size(), 2u);
  ASSERT_EQ(doc.m_Points.size(), 2u);
  EXPECT_EQ(doc.m_Points[0].m_Samples[1].m_nRssi, -91);

  // A damaged older file changes nothing.
  const Snapshot before(doc);
  {
    platform::ModalScript script;
    EXPECT_FALSE(doc.OnOpenDocument(WriteFile("x.umq", std::vector<uint8_t>(umq.begin(), umq.begin() + 100))));
    EXPECT_EQ(script.Messages(), std::vector<std::string>{"File is not recognized as a UMQ file."});
    EXPECT_TRUE(Snapshot(doc) == before);
  }
  // An .lkq from the recent-file list opens, and Save writes back to it.
  {
    platform::ModalScript script;
    const std::string path = WriteFile("site.lkq", lkq);
    EXPECT_TRUE(doc.OnOpenDocument(path));
    EXPECT_TRUE(script.Messages().empty());
    EXPECT_EQ(doc.m_strWorkSpacePath, path);
  }
}

// Memory running out at any allocation of a read, the take-over of the
// read project into the open one included, refuses the file with a message
// and leaves the open project as it was.
TEST_F(WorkSpaceTest, RunningOutOfMemoryAnywhereInAReadChangesNothing) {
  const std::vector<uint8_t> file = ProjectFileWithCoverage();
  const auto prepare = [&](CPlenvarDoc& d, StatePanes& p) {
    FillProject(d, p, false);
    delete d.m_pPowerBitmap;
    d.m_pPowerBitmap = new QImage(1, 1, QImage::Format_RGB32);
  };
  long total = 0;
  {
    CPlenvarDoc probe;
    StatePanes probePanes;
    probe.m_pPanes = &probePanes;
    prepare(probe, probePanes);
    allocationfault::FailAllocation(LONG_MAX);
    ASSERT_TRUE(probe.ReadWorkSpaceBytes(file));
    total = allocationfault::Counted();
    allocationfault::Disarm();
  }
  ASSERT_GT(total, 20);
  for (long n : allocationfault::FaultPoints(total)) {
    prepare(doc, panes);
    const Snapshot before(doc);
    platform::ModalScript script;
    allocationfault::FailAllocation(n);
    const bool read = doc.ReadWorkSpaceBytes(file);
    ASSERT_TRUE(allocationfault::Disarm()) << n;
    if (read) continue;  // the failure was met by code that does without that memory
    const std::vector<std::string> said = script.Messages();
    ASSERT_EQ(said.size(), 1u) << n;
    EXPECT_TRUE(allocationfault::SaysOutOfMemory(said[0])) << said[0] << " at " << n;
    ASSERT_TRUE(Snapshot(doc) == before) << "changed by a failure at allocation " << n << " of " << total;
  }
}

}  // namespace

// Extreme grid counts and plot limits from a hostile file are drawn and
// shown without an out-of-range conversion (the sanitizer build stops on
// one).
TEST_F(WorkSpaceTest, ExtremeCoverageValuesAreDrawnWithinRange) {
  FillProject(saved, savedPanes, true);
  saved.m_OverlayGrid = {INT_MIN, -1000000000, -1, 0, 9, INT_MAX};
  saved.m_dPowerMin = -1e300;
  saved.m_dPowerMax = 1e300;
  saved.m_nGraphType = 1;
  const std::string path = WriteFile("extreme.lkq", saved.WorkSpaceBytes());
  EXPECT_TRUE(Open(path).empty());
  ASSERT_NE(doc.m_pOverlayBitmap, nullptr);
  EXPECT_EQ(doc.m_pOverlayBitmap->size(), QSize(3, 2));
}
