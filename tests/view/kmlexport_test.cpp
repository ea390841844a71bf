#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <sstream>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/resources/resource.h"
#include "analyzer/view/plenvarview.h"
#include "platform/binaryio.h"
#include "platform/filedialog.h"
#include "platform/modal.h"
#include "tests/support/testsupport.h"

namespace {

// A projected survey: the map's affine transform is chosen so that map
// metres turn into degrees by lon = (x + 10000) / 1000 and
// lat = (y + 109000) / 2000 (a map 1000 pixels high, 1 m a pixel).
struct KmlFixture {
  KmlFixture() {
    doc.SetTitle("site.ulj");
    doc.m_bDataLoaded = TRUE;
    doc.m_bProjected = TRUE;
    doc.m_WorldOrigin = CDataGeo(0, 0);
    doc.m_WorldExtent = CDataGeo(400, 500);  // height 400 m, width 500 m
    doc.m_nMapHeight = 1000;
    doc.m_dPixelScaleX = 1;
    doc.m_dPixelScaleY = 1;
    doc.m_dMapTransform = {0, 1000, 0, -10000, -2000, 0, 0, 110000, 0, 0, 1, 0, 0, 0, 0, 1};
    snapshot = QImage(30, 20, QImage::Format_RGB32);
    snapshot.fill(qRgb(200, 40, 10));
    doc.m_pGraphBitmap = &snapshot;
    view.AttachDocument(&doc);
  }
  ~KmlFixture() { doc.m_pGraphBitmap = nullptr; }

  QImage snapshot;
  CPlenvarDoc doc;
  CPlenvarView view;
};

// The answers of one export: the KML path, the picture dialog's answer
// (empty: accept its proposal; "-": cancel) and the description (null:
// cancel).
struct Answers {
  std::string kmlPath;
  std::string bmpPath;
  const char* description = "";
};

struct Asked {
  std::string kmlProposal;
  std::string bmpProposal;
  std::vector<std::string> messages;
};

Asked Export(CPlenvarView& view, const Answers& a) {
  Asked asked;
  platform::ModalScript script;
  script.OnDialog([&](QDialog& d) {
    auto& f = dynamic_cast<CFileDialog&>(d);
    asked.kmlProposal = f.m_strPathName;
    f.m_strPathName = a.kmlPath;
    return IDOK;
  });
  script.OnDialog([&](QDialog& d) {
    auto& f = dynamic_cast<CFileDialog&>(d);
    asked.bmpProposal = f.m_strPathName;
    if (a.bmpPath == "-") return IDCANCEL;
    if (!a.bmpPath.empty()) f.m_strPathName = a.bmpPath;
    return IDOK;
  });
  script.OnDialog([&](QDialog& d) {
    if (a.description == nullptr) return IDCANCEL;
    d.findChild<QPlainTextEdit*>()->setPlainText(QString::fromUtf8(a.description));
    return IDOK;
  });
  view.OnCmdMsg(ID_CREATE_KML, CmdCode::Command, nullptr);
  asked.messages = script.Messages();
  return asked;
}

// Element texts of the KML by element name (the last one of a name).
std::map<std::string, std::string> Elements(const std::string& path) {
  QFile file(QString::fromStdString(path));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&file);
  std::map<std::string, std::string> out;
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement) {
      const std::string name = xml.name().toString().toStdString();
      if (name == "kml") out["xmlns"] = xml.namespaceUri().toString().toStdString();
      if (name != "kml" && name != "GroundOverlay" && name != "LookAt" && name != "Icon" &&
          name != "LatLonBox")
        out[name] = xml.readElementText().toStdString();
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return out;
}

double Number(const std::map<std::string, std::string>& e, const std::string& name) {
  return std::stod(e.at(name));
}

}  // namespace

// The main road: the proposals, a well-formed overlay whose box is the world
// rectangle in degrees, user text escaped, and a BMP beside it that the
// href names by its bare file name.
TEST(KmlExport, WritesOverlayAndPictureBesideIt) {
  testsupport::TempDir dir;
  KmlFixture f;
  const Asked asked =
      Export(f.view, {dir.Path("site.kml"), "", "Tom's <walk> & \"drive\""});
  EXPECT_EQ(asked.kmlProposal, "site.kml");
  EXPECT_EQ(asked.bmpProposal, dir.Path("site.bmp"));
  EXPECT_EQ(f.doc.m_strKmlFile, dir.Path("site.kml"));
  EXPECT_TRUE(asked.messages.empty());

  testsupport::RunTool("xmllint", {"--noout", dir.Path("site.kml")});
  const auto e = Elements(dir.Path("site.kml"));
  EXPECT_EQ(e.at("xmlns"), "http://earth.google.com/kml/2.0");
  EXPECT_EQ(e.at("href"), " site.bmp ");
  EXPECT_EQ(e.at("name"), " site ");
  EXPECT_EQ(e.at("description").rfind(" Tom's <walk> & \"drive\" \n Created Time: ", 0), 0u)
      << e.at("description");
  EXPECT_EQ(e.at("description").back(), '.');
  // Corners from the transform's closed-form inverse.
  EXPECT_NEAR(Number(e, "west"), 10.0, 1e-5);
  EXPECT_NEAR(Number(e, "east"), 10.5, 1e-5);
  EXPECT_NEAR(Number(e, "south"), 54.5, 1e-5);
  EXPECT_NEAR(Number(e, "north"), 54.7, 1e-5);
  EXPECT_NEAR(Number(e, "longitude"), 10.25, 1e-5);
  EXPECT_NEAR(Number(e, "latitude"), 54.6, 1e-5);
  EXPECT_NEAR(Number(e, "range"), 2 * std::sqrt(400.0 * 400 + 500 * 500), 0.05);
  EXPECT_EQ(e.at("tilt"), " 0 ");
  EXPECT_EQ(e.at("rotation"), "0");

  // 32-bit snapshot: one unused colour entry puts the bits at 58.
  std::vector<uint8_t> bmp;
  ASSERT_TRUE(platform::ReadWholeFile(dir.Path("site.bmp"), bmp));
  ASSERT_GE(bmp.size(), 58u);
  platform::BinaryReader r(bmp);
  EXPECT_EQ(r.U16LE(), 0x4D42);
  EXPECT_EQ(r.U32LE(), bmp.size());
  r.Seek(10);
  EXPECT_EQ(r.U32LE(), 58u);
  QImage back(QString::fromStdString(dir.Path("site.bmp")));
  ASSERT_EQ(back.size(), f.snapshot.size());
  EXPECT_EQ(back.pixel(5, 5) & 0xFFFFFF, f.snapshot.pixel(5, 5) & 0xFFFFFF);
}

TEST(KmlExport, PictureAndNameChoices) {
  struct Case {
    const char* what;
    std::string kmlName;    // typed
    std::string kmlFile;    // written
    std::string bmpAnswer;  // "" accept, "-" cancel, else a name in "other/"
    const char* description;
    std::string expectProposal;  // file name of the picture proposal
    std::string expectHref;      // "" for the full path of bmpAnswer
    std::string expectName;
    std::string expectDescription;
  };
  // A typed name is cut before its first dot and takes ".kml".
  const std::vector<Case> cases = {
      {"capital extension", "SITE.KML", "SITE.kml", "", "x", "SITE.bmp", " SITE.bmp ", " SITE ", " x \n"},
      {"cut at the first dot", "a.kml.kml", "a.kml", "", "x", "a.bmp", " a.bmp ", " a ", " x \n"},
      {"another extension", "CITY.JPG", "CITY.kml", "", "x", "CITY.bmp", " CITY.bmp ", " CITY ", " x \n"},
      {"other folder keeps path", "s.kml", "s.kml", "elsewhere.bmp", "x", "s.bmp", "", " s ", " x \n"},
      {"cancelled description", "s.kml", "s.kml", "", nullptr, "s.bmp", " s.bmp ", " s ", "  \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    KmlFixture f;
    const std::string other = dir.Path("other_" + c.bmpAnswer);
    const std::string bmpAnswer = c.bmpAnswer.empty() ? "" : other;
    const Asked asked = Export(f.view, {dir.Path(c.kmlName), bmpAnswer, c.description});
    EXPECT_EQ(f.doc.m_strKmlFile, dir.Path(c.kmlFile));
    EXPECT_EQ(asked.bmpProposal, dir.Path(c.expectProposal));
    testsupport::RunTool("xmllint", {"--noout", dir.Path(c.kmlFile)});
    const auto e = Elements(dir.Path(c.kmlFile));
    EXPECT_EQ(e.at("href"), c.expectHref.empty() ? " " + other + " " : c.expectHref);
    EXPECT_EQ(e.at("name"), c.expectName);
    EXPECT_EQ(e.at("description").rfind(c.expectDescription + " Created Time: ", 0), 0u)
        << e.at("description");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(c.bmpAnswer.empty() ? dir.Path(c.expectProposal) : other)));
  }
}

// Cancel in the KML dialog writes nothing and keeps the earlier choice.
TEST(KmlExport, CancelWritesNothing) {
  testsupport::TempDir dir;
  KmlFixture f;
  f.doc.m_strKmlFile = "earlier.kml";
  platform::ModalScript script;
  script.OnDialog([](QDialog&) { return IDCANCEL; });
  f.view.OnCmdMsg(ID_CREATE_KML, CmdCode::Command, nullptr);
  EXPECT_EQ(f.doc.m_strKmlFile, "earlier.kml");
  EXPECT_EQ(script.Requests().size(), 1u);
}

// A KML that cannot be written is said, not passed over in silence.
TEST(KmlExport, UnwritableFileIsReported) {
  testsupport::TempDir dir;
  KmlFixture f;
  const Asked asked = Export(f.view, {dir.Path("missing/site.kml"), "", "x"});
  ASSERT_EQ(asked.messages.size(), 1u);
  EXPECT_NE(asked.messages[0].find("could not be written"), std::string::npos);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.Path("missing/site.kml"))));
}

// Without a projection map the box is the world rectangle in degrees and
// the range twice the great-circle diagonal (checked against geod on a
// sphere of the same radius).
TEST(KmlExport, UnprojectedBoxAndRange) {
  KmlFixture f;
  f.doc.m_bProjected = FALSE;
  f.doc.m_WorldOrigin = CDataGeo(51.2, -1.5);
  f.doc.m_WorldExtent = CDataGeo(0.1, 0.3);
  const CPlenvarView::KmlOverlay o = f.view.KmlBox();
  EXPECT_DOUBLE_EQ(o.south, 51.2);
  EXPECT_DOUBLE_EQ(o.north, 51.3);
  EXPECT_DOUBLE_EQ(o.west, -1.5);
  EXPECT_DOUBLE_EQ(o.east, -1.2);
  const std::string out = testsupport::RunTool(
      "geod", {"+a=6378137", "+b=6378137", "-I", "-f", "%.4f"}, "51.2 -1.5 51.3 -1.2\n");
  std::istringstream fields(out);
  std::string az1, az2;
  double distance = 0;
  fields >> az1 >> az2 >> distance;
  EXPECT_NEAR(o.range, distance, 0.5);

  // A zoomed view exports what it shows: the visible part of the world.
  f.view.m_dViewX0 = 0.25;
  f.view.m_dViewX1 = 0.5;
  f.view.m_dViewY0 = 0.5;
  f.view.m_dViewY1 = 0.9;
  const ViewWindow shown = f.view.VisibleWindow();
  const CPlenvarView::KmlOverlay zoomed = f.view.KmlBox();
  EXPECT_DOUBLE_EQ(zoomed.west, shown.xLeft);
  EXPECT_DOUBLE_EQ(zoomed.east, shown.xLeft + shown.visW);
  EXPECT_DOUBLE_EQ(zoomed.south, shown.yBottom);
  EXPECT_DOUBLE_EQ(zoomed.north, shown.yBottom + shown.visH);
  EXPECT_NEAR(zoomed.west, -1.425, 1e-12);
  EXPECT_NEAR(zoomed.north, 51.29, 1e-12);
}

TEST(KmlExport, CommandStateFollowsDataAndMap) {
  KmlFixture f;
  auto enabled = [&] {
    CCmdUI ui(ID_CREATE_KML);
    f.view.OnCmdMsg(ID_CREATE_KML, CmdCode::Update, &ui);
    return ui.m_bEnabled;
  };
  EXPECT_TRUE(enabled());
  f.view.m_bShowMap = TRUE;
  EXPECT_FALSE(enabled());
  f.view.m_bShowMap = FALSE;
  f.doc.m_bDataLoaded = FALSE;
  EXPECT_FALSE(enabled());
  f.doc.m_bProcessed = TRUE;
  EXPECT_TRUE(enabled());
}
