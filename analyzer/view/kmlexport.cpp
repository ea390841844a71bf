// The map view's picture as a ground overlay: a BMP of the last drawing and
// a KML file that lays it over the survey area's latitude/longitude box.

#include <QDateTime>
#include <QFileInfo>

#include <cmath>

#include "analyzer/controls/dialogkmlfilename.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/resources/resource.h"
#include "analyzer/view/plenvarview.h"
#include "platform/filedialog.h"
#include "platform/modal.h"
#include "platform/savefile.h"
#include "platform/savegroup.h"
#include "platform/textformat.h"

using platform::FormatText;

namespace {

// User text goes into element content; without escaping a "<" or "&" in a
// description makes the file unreadable for every viewer.
std::string XmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// path with a final ".kml" (any case) replaced by ".bmp"; other names get
// ".bmp" appended.
std::string BitmapProposal(const std::string& path) {
  const std::string name = FileName(path);
  if (name.size() >= 4) {
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail == ".kml") return path.substr(0, path.size() - 4) + ".bmp";
  }
  return path + ".bmp";
}

}  // namespace

std::string CPlenvarView::KmlDocument(const KmlOverlay& o) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  s += "\n<kml xmlns=\"http://earth.google.com/kml/2.0\">";
  s += "\n<GroundOverlay>";
  s += "\n\t<description> " + XmlEscape(o.description) + " \n Created Time: " + XmlEscape(o.created) +
       ".</description>";
  s += "\n\t<name> " + XmlEscape(o.name) + " </name>";
  s += "\n\t<LookAt>";
  s += "\n\t<longitude> " + FormatText("%3.5f", (o.west + o.east) / 2) + "</longitude>";
  s += "\n\t<latitude> " + FormatText("%3.5f", (o.south + o.north) / 2) + " </latitude>";
  s += "\n\t<range> " + FormatText("%4.1f", 2 * o.range) + " </range>";
  s += "\n\t<tilt> 0 </tilt>";
  s += "\n <heading> 0 </heading>";
  s += "\n </LookAt>";
  s += "\n <visibility>0</visibility>";
  s += "\n <Icon>";
  s += "\n<href> " + XmlEscape(o.href) + " </href>";
  s += "\n </Icon>";
  s += "\n <LatLonBox>";
  s += "\n <north> " + FormatText("%3.5f", o.north) + " </north>";
  s += "\n <south> " + FormatText("%3.5f", o.south) + " </south>";
  s += "\n <east> " + FormatText("%3.5f", o.east) + " </east>";
  s += "\n <west>" + FormatText("%3.5f", o.west) + " </west>";
  s += "\n <rotation>0</rotation>";
  s += "\n </LatLonBox>";
  s += "\n </GroundOverlay>";
  s += "\n </kml>";
  return s;
}

CPlenvarView::KmlOverlay CPlenvarView::KmlBox() const {
  const CPlenvarDoc* doc = GetDocument();
  // The snapshot shows the visible part of the world rectangle, so that
  // part is the box: a zoomed view exports the zoomed area.
  const double worldW = doc->m_WorldExtent.m_dLon, worldH = doc->m_WorldExtent.m_dLat;
  const double x0 = doc->m_WorldOrigin.m_dLon + m_dViewX0 * worldW;
  const double y0 = doc->m_WorldOrigin.m_dLat + m_dViewY0 * worldH;
  const double width = (m_dViewX1 - m_dViewX0) * worldW, height = (m_dViewY1 - m_dViewY0) * worldH;
  KmlOverlay o;
  if (doc->m_bProjected) {
    doc->MapTransform(x0, y0, o.west, o.south, false);
    doc->MapTransform(x0 + width, y0 + height, o.east, o.north, false);
    o.range = std::sqrt(width * width + height * height);
  } else {
    o.south = y0;
    o.north = y0 + height;
    o.west = x0;
    o.east = x0 + width;
    o.range = CPlenvarDoc::GreatCircleDistance(y0, x0, y0 + height, x0 + width);
  }
  return o;
}

void CPlenvarView::OnUpdateCreateKml(CCmdUI* pCmdUI) {
  const CPlenvarDoc* doc = GetDocument();
  pCmdUI->Enable((doc->m_bDataLoaded || doc->m_bProcessed) && !m_bShowMap);
}

void CPlenvarView::OnCreateKml() {
  CPlenvarDoc* doc = GetDocument();
  // Screens here are never palette devices: the snapshot keeps its colours.
  const std::vector<BYTE> picture = CPlenvarDoc::GraphBitmapFile(doc->m_pGraphBitmap);

  CFileDialog kmlDialog(false, "", "KML (Goolge Earth) File (*.kml)|*.kml|All files (*.*)|*.*||", this);
  kmlDialog.SetOwnExtension(".kml");
  kmlDialog.m_strPathName = platform::ProposedFileName(doc->GetTitle(), ".kml");
  if (kmlDialog.DoModal() != IDOK) return;
  doc->m_strKmlFile = kmlDialog.GetPathName();
  const std::string kmlName = FileName(doc->m_strKmlFile);

  const std::string bmpProposal = BitmapProposal(doc->m_strKmlFile);
  CFileDialog bmpDialog(false, "", "BMP File (*.bmp)|*.bmp|All files (*.*)|*.*||", this);
  bmpDialog.SetOwnExtension(".bmp");
  bmpDialog.m_strPathName = bmpProposal;
  // The accepted proposal is referred to by its bare name, so the overlay
  // still finds its picture when both files are moved together.
  std::string href = BitmapProposal(kmlName);
  std::string bmpPath = bmpProposal;
  if (bmpDialog.DoModal() == IDOK && bmpDialog.GetPathName() != bmpProposal)
    href = bmpPath = bmpDialog.GetPathName();

  CDialogKmlfileName describe(this);
  KmlOverlay overlay = KmlBox();
  overlay.created = QDateTime::currentDateTime().toString("MM/dd/yyyy,HH:mm:ss").toStdString();
  if (describe.DoModal() == IDOK) overlay.description = describe.m_strDescription;
  overlay.name = kmlName;
  for (size_t at; (at = overlay.name.find(".kml")) != std::string::npos;) overlay.name.erase(at, 4);
  overlay.href = href;

  // The overlay and its picture are one output: both are replaced, or
  // neither.
  platform::SaveGroup files;
  if (picture.empty()) {
    MessageBox(this, platform::SaveFailureText(bmpPath, "there is no picture to save"), "Error",
               MB_OK | MB_ICONERROR);
    return;
  }
  files.Add(bmpPath).Write(picture);
  files.Add(doc->m_strKmlFile).Write(KmlDocument(overlay));
  if (!files.Commit())
    MessageBox(this, platform::SaveFailureText(files.FailedTarget(), files.Error()), "Error",
               MB_OK | MB_ICONERROR);
}
