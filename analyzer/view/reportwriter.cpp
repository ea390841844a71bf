/*
 * Writes the HTML survey report on a worker thread. WriteReportThread builds a CReportWriter,
 * whose Run asks which sections to include, checks the target with Prepare, then appends each
 * section's HTML to one string. Dialogs and rendering that read the document are passed to the GUI
 * thread through RunOnGuiThread. The pictures, style sheet, logo and finally the report itself are
 * staged in m_files and committed together. Pictures sit in a folder named after the report and
 * are linked by relative URLs; m_nIndex carries the next picture number between sections, so the
 * sections depend on Run's order.
 */
#include "analyzer/view/reportwriter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "analyzer/controls/dialoghtmlrpt.h"
#include "analyzer/controls/progressdialog.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/records/picture.h"
#include "analyzer/view/plenvarview.h"
#include "analyzer/view/reportnotesdialogs.h"
#include "platform/binaryio.h"
#include "platform/browser.h"
#include "platform/dc.h"
#include "platform/gdi.h"
#include "platform/file.h"
#include "platform/filedialog.h"
#include "platform/modal.h"
#include "platform/savefile.h"
#include "platform/thread.h"
#include "platform/textformat.h"
#include "platform/units.h"

using platform::FormatText;

namespace {

// What a report file may end in; the first is added to other names.
const std::vector<std::string> kReportExtensions = {".html", ".htm"};

// Built anew in one pass: replacing in place moved the rest of the text
// once per match, and the whole report passes through here.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  // Each match copies the text before it plus to, and the search resumes after the match, so
  // inserted text is never searched again. "a\nb" with "\n" to "\r\n" gives "a\r\nb" and stops.
  for (size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size())
    out.append(text, start, at - start).append(to);
  return out.append(text, start, std::string::npos);
}

// Escapes &, <, > and the double quote; apostrophes pass through, which suits element text and
// double-quoted attributes.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A null text keeps the current label and a negative pos keeps the bar where it is, so callers can
// update either one alone. Without a progress dialog nothing happens.
void Progress(CPlenvarView* view, const char* text, int pos) {
  CProgressDialog* dlg = view->m_pReportProgressDlg.get();
  if (dlg == nullptr) return;
  if (text != nullptr) dlg->m_stcText.SetWindowText(text);
  if (pos >= 0) dlg->m_ctlProgress.SetPos(pos);
}

}  // namespace

// The folder is derived from the path once, by the same rule OnCreateHtmlReport uses for
// m_strReportDir.
CReportWriter::CReportWriter(CPlenvarView* view, CPlenvarDoc* doc, std::string path)
    : m_pView(view), m_pDoc(doc), m_strPath(std::move(path)), m_strDir(ReportFolder(m_strPath)) {}

// The report is built with \n line ends and written with \r\n.
std::string CReportWriter::CrLf(const std::string& text) { return ReplaceAll(text, "\n", "\r\n"); }

// Stored notes mark line breaks with <br>, and the dialogs show them as real line breaks.
std::string CReportWriter::NotesToDialog(const std::string& notes) { return ReplaceAll(notes, "<br>", "\n"); }

std::string CReportWriter::NotesFromDialog(const std::string& text) {
  // \r\n is replaced first, so such a pair becomes one <br> instead of leaving a stray \r before
  // it: "a\r\nb" gives "a<br>b".
  return ReplaceAll(ReplaceAll(text, "\r\n", "<br>"), "\n", "<br>");
}

// Escapes everything except the <br> tags that mark stored line breaks, which stay as markup:
// "a<b<br>c" gives "a&lt;b<br>c".
std::string CReportWriter::Html(const std::string& text) {
  std::string out;
  size_t start = 0;
  for (size_t at; (at = text.find("<br>", start)) != std::string::npos; start = at + 4)
    out += Escape(text.substr(start, at - start)) + "<br>";
  return out + Escape(text.substr(start));
}

std::string CReportWriter::ReportFolder(const std::string& path) {
  // The folder is the report's name without its extension, so it can never
  // be the report itself.
  for (const std::string& extension : kReportExtensions) {
    // The test ignores case and needs at least one character before the extension:
    // "/r/Survey.HTML" gives "/r/Survey", while "/r/Survey.txt" gives "/r/Survey.txt_files".
    const size_t n = extension.size();
    if (path.size() > n && QString::fromStdString(path.substr(path.size() - n))
                                   .compare(QString::fromStdString(extension), Qt::CaseInsensitive) == 0)
      return path.substr(0, path.size() - n);
  }
  return path + "_files";
}

std::string CReportWriter::Url(const std::string& name) const {
  // Only the folder's last component is used, so links are relative to the report, which sits
  // beside the folder: "/r/My Survey" links as "My%20Survey/bmp2.bmp". The name itself is appended
  // as given.
  const size_t slash = m_strDir.find_last_of('/');
  const std::string folder = m_strDir.substr(slash == std::string::npos ? 0 : slash + 1);
  // The folder's own bytes, whatever their encoding, are what the link names.
  return QByteArray(folder.data(), qsizetype(folder.size())).toPercentEncoding().toStdString() + "/" + name;
}

std::string CReportWriter::SavePicture(const std::string& name, const QImage& picture) {
  // The picture is only staged in m_files here; it reaches the disk when Run commits.
  m_files.Add(m_strDir + "/" + name).Write(CPlenvarDoc::GraphBitmapFile(&picture));
  return Url(name);
}

// Number 2 is the path picture, and 3 up to the file count plus 2 make up its legend. Later
// sections take their numbers from m_nIndex.
std::string CReportWriter::PictureName(int number) { return "bmp" + std::to_string(number) + ".bmp"; }

std::string CReportWriter::Opening(const std::string& date) const {
  // The date arrives from Run already formatted. The projection line is added only for projected
  // documents, with its path escaped.
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  s += "\n <html>\n <head>";
  s += "\n<link href=\"" + Url("report.css") + "\" rel=\"stylesheet\"/>";
  s += "\n<title>Survey Report with Tarvix Larkmoor Software</title>\n </head>\n <body>";
  s += "\n <center><h2>Survey Report with Tarvix Larkmoor Software</h2></center>";
  s += "\n <img height=100 width= 100 src=\"" + Url("Logo.bmp") + "\"  align=\"right\">";
  s += "\n <p/>\n <p/>\n <tr>\n <td>";
  s += "\n Report date: " + date;
  s += "\n </td>\n </tr>\n <p/>\n <p/>";
  if (m_pDoc->m_bProjected)
    s += "\n <tr>\n <td>\n Map/Projection File: " + Html(m_pDoc->m_strProjectionFile) + "\n </td>\n </tr>";
  return s;
}

std::string CReportWriter::FileSection(bool selectedOnly) {
  CPlenvarDoc* doc = m_pDoc;
  std::string s = "\n <h3> Survey's Infomation</h3>\n <table border=\"1\">\n <tr>";
  s += "\n <th align =\"Center\">Index</th>\n <th align =\"Center\">File Directory &amp; Name</th>";
  if (!selectedOnly) s += "\n <th align =\"Center\">Selected?</th>";
  s += "\n <th align =\"Center\">Created Time</th>\n <th align =\"Center\">File Notes</th>\n </tr>";

  // listed holds the document indexes of the files shown in the notes dialog: the selected ones,
  // or every file when selectedOnly is false.
  std::vector<size_t> listed;
  for (size_t i = 0; i < doc->m_DataFiles.size(); ++i)
    if (!selectedOnly || doc->m_DataFiles[i].m_bSelected) listed.push_back(i);
  if (!listed.empty()) {
    // The dialog runs on the GUI thread. Returning from the lambda on Cancel leaves every file's
    // notes as they were, and the table below is still written.
    platform::RunOnGuiThread([&] {
      CReportFileNotes dlg(m_pView);
      const int n = static_cast<int>(listed.size());
      for (int k = 0; k < n; ++k) {
        const CDataFile& f = doc->m_DataFiles[listed[static_cast<size_t>(k)]];
        dlg.m_arrFileName.push_back("File Name: " + f.m_strTitle);
        dlg.m_arrCreated.push_back("Created: " + f.m_strDate);
        dlg.m_arrCount.push_back(FormatText("%d out of %d files", k + 1, n));
        dlg.m_arrNotes.push_back(NotesToDialog(f.m_strNotes));
      }
      dlg.m_nCount = n;
      // listed is non-empty here, so entry 0 exists. It is loaded into the strings because the
      // dialog starts at index 0.
      dlg.m_strFileName = dlg.m_arrFileName[0];
      dlg.m_strCreated = dlg.m_arrCreated[0];
      dlg.m_strCount = dlg.m_arrCount[0];
      dlg.m_strNotes = dlg.m_arrNotes[0];
      if (dlg.DoModal() != IDOK) return;
      // Entry k maps back to file listed[k], and the dialog's text is stored with <br> line breaks
      // again.
      for (int k = 0; k < n; ++k)
        doc->m_DataFiles[listed[static_cast<size_t>(k)]].m_strNotes =
            NotesFromDialog(dlg.m_arrNotes[static_cast<size_t>(k)]);
    });
  }

  int index = 1;
  // Pass 0 lists the selected files; pass 1, run only when every file is shown, lists the rest.
  // One index runs across both passes, so selected A and C and unselected B come out as A 1, C 2,
  // B 3.
  for (int pass = 0; pass < (selectedOnly ? 1 : 2); ++pass) {
    for (const CDataFile& f : doc->m_DataFiles) {
      if (static_cast<bool>(f.m_bSelected) != (pass == 0)) continue;
      s += "\n <tr>";
      s += FormatText("\n <td class=\"Index\" align =\"Center\">%d</td>", index++);
      s += "\n <td class=\"Path\\Name\" align =\"Center\"> " + Html(f.m_strPath) + "</td>";
      if (pass == 0) {
        if (!selectedOnly) s += "\n <td class = \"Selected?\" align =\"Center\"> Yes </td>";
        s += "\n <td class=\"Survey Time\" align =\"Center\"> " + Html(f.m_strDate) + "</td>";
      } else {
        s += "\n <td class = \"Selected?\" align =\"Center\"> No </td>";
        s += "\n <td class=\"Survey Time\" align =\"Center\">" + Html(f.m_strDate) + "</td>";
      }
      s += "\n <td class= \"Center\" align =\"Center\">" + Html(f.m_strNotes) + "</td>\n </tr>";
    }
  }
  return s + "\n </table>\n <p/>\n <p/>";
}

std::string CReportWriter::Position(double first, double second) const {
  if (!m_pDoc->m_bProjected)
    return FormatText("\n <td class=\"Latitude\" align =\"Center\">%3.5f</td>", first) +
           FormatText("\n <td class=\"Longitude\" align =\"Center\">%3.5f</td>", second);
  // Projected positions are divided by the unit factor only for a feet unit; any other unit prints
  // as stored, with three decimals. Unprojected positions print as latitude and longitude with
  // five decimals.
  double factor = platform::IsFeetUnit(m_pDoc->m_dUnitFactor) ? m_pDoc->m_dUnitFactor : 1.0;
  return FormatText("\n <td class=\"Y Axis\" align =\"Center\">%5.3f</td>", first / factor) +
         FormatText("\n <td class=\"X Axis\" align =\"Center\">%5.3f</td>", second / factor);
}

std::string CReportWriter::BsSection(bool selectedOnly) {
  CPlenvarDoc* doc = m_pDoc;
  const bool projected = doc->m_bProjected;
  // Any unit that is not feet counts as metres for the headers and labels.
  const bool metres = !platform::IsFeetUnit(doc->m_dUnitFactor);
  std::string s = "\n <h3>Base Station's Information</h3>\n <table border=\"1\">\n <tr>";
  s += "\n <th align =\"Center\">Index</th>\n <th align =\"Center\">Freq</th>";
  s += "\n <th align =\"Center\">Names</th>\n <th align =\"Center\">Channel</th>";
  if (!selectedOnly) s += "\n <th align =\"Center\">Selected?</th>";
  if (!projected) s += "\n <th align =\"Center\">Latitude</th>\n <th align =\"Center\">Longitude</th>";
  else if (metres) s += "\n <th align =\"Center\">Y Axis(m)</th>\n <th align =\"Center\">X Axis(m)</th>";
  else s += "\n <th align =\"Center\">Y Axis(Ft)</th>\n <th align =\"Center\">X Axis(Ft)</th>";
  s += "\n <th align =\"Center\"># Points</th>\n </tr>";

  // A station's position is printed when it was entered or its channel was fitted. Otherwise both
  // cells give a reason: "Need More Points" with at least kMinFitMeans local means, and "Not
  // Enough Points" below that.
  auto positionCells = [&](const CAPInfo& ap) {
    const size_t means = ap.m_LocalMeans.size();
    if (ap.m_bBsInput || IsFittedChannel(ap))
      return Position(ap.m_geoBs.m_dLat, ap.m_geoBs.m_dLon);
    const char* why = means >= kMinFitMeans ? "Need More Points" : "Not Enough Points";
    if (projected)
      return FormatText("\n <td class=\"Y Axis\" align =\"Center\">%s</td>", why) +
             FormatText("\n <td class=\"X Axis\" align =\"Center\">%s</td>", why);
    return FormatText("\n <td class=\"Latitude\" align =\"Center\"> %s</td>", why) +
           FormatText("\n <td class=\"Longitude\" align =\"Center\">%s</td>", why);
  };
  int index = 1;
  // The same two-pass order as the file table: selected stations first, numbered on across both
  // passes.
  for (int pass = 0; pass < (selectedOnly ? 1 : 2); ++pass) {
    for (const CAPInfo& ap : doc->m_ApList) {
      if (static_cast<bool>(ap.m_bSelected) != (pass == 0)) continue;
      // The channel is cut to its low 16 bits and printed unsigned.
      const unsigned channel = static_cast<uint16_t>(ap.m_nChannel);
      if (pass == 0) {
        s += "\n <tr>";
        s += FormatText("\n <td class=\"Index\" align =\"Center\">%d</td>", index++);
        s += FormatText("\n <td class=\"Freq\" align =\"Center\">%5.3f</td>", ap.m_dFreq);
        s += "\n <td class=\"Name\" align =\"Center\">" + Html(ap.m_strName) + "</td>";
        s += FormatText("\n <td class=\"Channel\" align =\"Center\">%u</td>", channel);
        if (!selectedOnly) s += "\n <td class = \"Selected?\" align =\"Center\"> Yes </td>";
      } else {
        s += "<tr>";
        s += FormatText("<td class=\"Index\" align =\"Center\">%d</td>", index++);
        s += FormatText("<td class=\"Freq\" align =\"Center\">%5.3f</td>", ap.m_dFreq);
        s += "\n <td class=\"Name\" align =\"Center\">" + Html(ap.m_strName) + "</td>";
        s += FormatText("<td class=\"Channel\" align =\"Center\">%u</td>", channel);
        s += "<td class = \"Selected?\" align =\"Center\"> No </td>";
      }
      s += positionCells(ap);
      // The count cell is closed as the cell it is.
      s += FormatText("\n <td class=\"N Points\" align =\"Center\"> %zu</td>", ap.m_LocalMeans.size());
      s += pass == 0 ? "</tr>" : "\n </tr>";
    }
  }
  s += "\n </table>\n <p/>";

  s += "\n <h3>BS Antenna Information and Notes</h3>\n <table border=\"1\">\n <tr>";
  s += "\n <th align =\"Center\">Freq.(MHz)</th>\n <th align = \"Name\">Name</th>";
  s += "\n <th align =\"Center\">Trans. Power(dBm)</th>\n <th align =\"Center\">Antenna Gain</th>";
  s += metres ? "\n <th align =\"Center\">Height(m)</th>" : "\n <th align =\"Center\">Height(Ft)</th>";
  s += "\n <th align =\"Center\">Direction(Deg)</th>\n <th align =\"Center\">Notes</th>";
  // The header row is closed here so that the table's rows stand apart.
  s += "\n </tr>";

  // The antenna table and its dialog cover only selected stations, whatever selectedOnly says.
  std::vector<size_t> selected;
  for (size_t i = 0; i < doc->m_ApList.size(); ++i)
    if (doc->m_ApList[i].m_bSelected) selected.push_back(i);
  // m_ApFiles is grown to m_ApList's length so every station index addresses a site entry. New
  // entries start default-constructed, and the vector is never shrunk here.
  if (doc->m_ApFiles.size() < doc->m_ApList.size()) doc->m_ApFiles.resize(doc->m_ApList.size());
  if (!selected.empty()) {
    platform::RunOnGuiThread([&] {
      CHtmlrptAnnotes dlg(m_pView);
      const int n = static_cast<int>(selected.size());
      for (int k = 0; k < n; ++k) {
        const CAPInfo& ap = doc->m_ApList[selected[static_cast<size_t>(k)]];
        const CApFile& site = doc->m_ApFiles[selected[static_cast<size_t>(k)]];
        dlg.m_arrCount.push_back(FormatText("%d out of %d BSs", k + 1, n));
        dlg.m_arrFreq.push_back(FormatText("%5.3f MHz", ap.m_dFreq));
        dlg.m_arrName.push_back(ap.m_strName);
        dlg.m_arrTransPower.push_back(site.m_strTransPower);
        dlg.m_arrAntennaGain.push_back(site.m_strAntennaGain);
        dlg.m_arrDirection.push_back(site.m_strDirection);
        dlg.m_arrAntennaHeight.push_back(site.m_strAntennaHeight);
        dlg.m_arrNotes.push_back(NotesToDialog(site.m_strNotes));
      }
      dlg.m_nCount = n;
      // The height label is set once, because the dialog keeps it for every entry.
      dlg.m_strHeightLabel = metres ? "Antenna Height(m)" : "Antenna Height(Ft)";
      dlg.m_strCount = dlg.m_arrCount[0];
      dlg.m_strFreq = dlg.m_arrFreq[0];
      dlg.m_strName = dlg.m_arrName[0];
      dlg.m_strTransPower = dlg.m_arrTransPower[0];
      dlg.m_strAntennaGain = dlg.m_arrAntennaGain[0];
      dlg.m_strDirection = dlg.m_arrDirection[0];
      dlg.m_strAntennaHeight = dlg.m_arrAntennaHeight[0];
      dlg.m_strNotes = dlg.m_arrNotes[0];
      // On Cancel the site data stays as it was, and the table below is written from it either
      // way.
      if (dlg.DoModal() != IDOK) return;
      for (int k = 0; k < n; ++k) {
        const size_t e = static_cast<size_t>(k);
        CApFile& site = doc->m_ApFiles[selected[e]];
        site.m_strTransPower = dlg.m_arrTransPower[e];
        site.m_strAntennaGain = dlg.m_arrAntennaGain[e];
        site.m_strDirection = dlg.m_arrDirection[e];
        site.m_strAntennaHeight = dlg.m_arrAntennaHeight[e];
        site.m_strNotes = NotesFromDialog(dlg.m_arrNotes[e]);
      }
    });
  }
  // Rows follow selected's order and read the site data after any edits made in the dialog.
  for (size_t i : selected) {
    const CAPInfo& ap = doc->m_ApList[i];
    const CApFile& site = doc->m_ApFiles[i];
    s += "\n <tr>";
    s += FormatText("\n <td class =\"Freq\" align =\"Center\">%5.3f</td>", ap.m_dFreq);
    s += "\n <td class=\"Name\" align =\"Center\">" + Html(ap.m_strName) + "</td>";
    s += "\n <td class=\"Trans. Power(dBm)\" align =\"Center\">" + Html(site.m_strTransPower) + "</td>";
    s += "\n <td class=\"Antenna Type\" align =\"Center\">" + Html(site.m_strAntennaGain) + "</td>";
    s += "\n <td class=\"Height\" align =\"Center\">" + Html(site.m_strAntennaHeight) + "</td>";
    s += "\n <td class=\"Direction(Deg)\" align =\"Center\">" + Html(site.m_strDirection) + "</td>";
    s += "\n <td class=\"Notes for AP\" align =\"Center\">" + Html(site.m_strNotes) + "</td>";
    s += "\n </tr>";
  }
  return s + "\n </table>\n <p/>\n <p/>";
}

namespace {

// url is percent-encoded already.
std::string Image(const std::string& url, int height, int width) {
  return FormatText("\n <img height=\"%d\" src=\"", height) + url + FormatText("\" width=\"%d\"/>", width);
}

QImage SolidSwatch(COLORREF colour) {
  // A 40 x 20 block of one colour for the legend tables.
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::white);
  CDC(&image).FillSolidRect(0, 0, 40, 20, colour);
  return image;
}

// The colour as the map view shows coverage over white.
QImage BlendedSwatch(const CPlenvarDoc* doc, COLORREF colour) {
  QImage first(20, 20, QImage::Format_RGB32);
  QImage second(20, 20, QImage::Format_RGB32);
  CDC(&first).FillSolidRect(0, 0, 20, 20, colour);
  second.fill(Qt::white);
  BLENDFUNCTION blend;
  blend.SourceConstantAlpha = static_cast<BYTE>(doc->m_nTransparency & 0xFF);
  {
    CDC src(&first);
    CDC dst(&second);
    dst.AlphaBlend(0, 0, 20, 20, &src, 0, 0, 20, 20, blend);
  }
  return second;
}

COLORREF RecordColour(const std::vector<CData_Pos>& records, size_t i) {
  // Indexes beyond the records give white, so a legend with fewer than ten band records still gets
  // ten swatches.
  if (i >= records.size()) return RGB(255, 255, 255);
  return RGB(records[i].m_nRed & 0xFF, records[i].m_nGreen & 0xFF, records[i].m_nBlue & 0xFF);
}

}  // namespace

std::string CReportWriter::SectionPicture(const std::string& name, int metric, bool coverage, bool bands,
                                          bool walk, bool ownPictures) {
  // Rendered on the GUI thread, between two of its paints: the document's
  // state that the picture borrows is never changed under the view.
  QImage picture;
  platform::RunOnGuiThread([&] {
    const BOOL valid = m_pDoc->m_bCoverageValid;
    // Clearing m_bCoverageValid makes RenderReportPicture skip its contour lines. The flag is
    // restored at once, so the view's state is unchanged.
    if (ownPictures) m_pDoc->m_bCoverageValid = FALSE;
    m_pView->RenderReportPicture(&picture, metric, m_pDoc->m_bMapLoaded, coverage, bands, walk);
    m_pDoc->m_bCoverageValid = valid;
  });
  // The picture is stored under name and placed at the report picture's full size.
  return Image(SavePicture(name, picture), CPlenvarView::kReportPictureHeight, CPlenvarView::kReportPictureWidth);
}

std::string CReportWriter::PathSection() {
  CPlenvarDoc* doc = m_pDoc;
  Progress(m_pView, "Draw Measurement Path and Selected BSs...", -1);
  std::string s = "\n <h3>Walk/Drive Path and Base Station Location</h3>\n <table border=\"0\">\n <tbody>\n <tr>\n <td>";
  // Picture 2 shows the walk path with station markers over the map, without coverage or bands.
  s += SectionPicture(PictureName(2), 1, false, false, true);
  s += "\n </td>\n </tr>\n </tbody>\n </table>\n <table border=\"1\">\n <tr>";
  // Titles are given only for selected files, while a swatch follows for each entry of
  // m_FileColors.
  for (const CDataFile& f : doc->m_DataFiles)
    if (f.m_bSelected) s += "\n <td class=\"legendText\" align =\"Center\">" + Html(f.m_strTitle) + "</td>";
  s += "\n </tr>\n <tr>";
  const int files = static_cast<int>(doc->m_FileColors.size());
  // Cells share 800 pixels among the files plus two, capped at 60: 10 files give min(60, 66) = 60,
  // and 20 files give 36.
  const int cellWidth = std::min(60, static_cast<int>(800 / (files + 2.0)));
  for (int j = 0; j < files; ++j) {
    // Each swatch is a horizontal line with a small circle in the file's colour. The swatches are
    // numbered from 3, which is why Run starts m_nIndex at the file count plus 3.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      CDC dc(&image);
      CPen pen(PS_SOLID, 1, doc->m_FileColors[static_cast<size_t>(j)]);
      CPen* old = dc.SelectObject(&pen);
      dc.MoveTo(0, 10);
      dc.LineTo(40, 10);
      dc.Ellipse(18, 8, 22, 12);
      dc.SelectObject(old);
    }
    s += "\n <td class=\"legendLine\">" + Image(SavePicture(PictureName(j + 3), image), 18, cellWidth) + "\n </td>";
  }
  return s + "\n </tr>\n </table>\n <p/>\n <p/>";
}

std::string CReportWriter::CoverageSection() {
  CPlenvarDoc* doc = m_pDoc;
  Progress(m_pView, "Draw Coverage of Selected BSs...", -1);
  // Renders a station's grid afresh, in the given colour, into a new image and replaces the image
  // the station held, deleting the old one. A copy of the grid is handed to RenderGrid.
  auto rerender = [&](CAPInfo& ap, COLORREF colour) {
    std::vector<double> grid = ap.m_Grid;
    auto* picture = new QImage();
    CPlenvarDoc::RenderGrid(grid, ap.m_nGridRows, ap.m_nGridCols, colour, doc->m_nPowerRangeMin,
                            doc->m_nPowerRangeMax, *picture);
    delete ap.m_pGridBitmap;
    ap.m_pGridBitmap = picture;
  };
  // Coverage is drawn and listed only for selected stations with more than 20 local means; an
  // index outside m_ApList never qualifies.
  auto qualifies = [&](size_t i) {
    return i < doc->m_ApList.size() && doc->m_ApList[i].m_bSelected && doc->m_ApList[i].m_LocalMeans.size() > 20;
  };
  std::string picture;
  platform::RunOnGuiThread([&] {
    // Colour mode 1 colours each shown group's stations with the group's id taken as a colour.
    // Other modes go station by station: mode 0 uses each station's own colour, and the rest use
    // the shared group colour.
    if (doc->m_nColorMode == 1) {
      for (const CGroupInfo& group : doc->m_ApGroups.m_GroupList) {
        if (!(group.m_bShow & 0xFF)) continue;
        for (const CGroupItem& item : group.m_Items) {
          const size_t i = static_cast<size_t>(item.m_nApIndex);
          if (item.m_nApIndex >= 0 && qualifies(i)) rerender(doc->m_ApList[i], static_cast<COLORREF>(group.m_nId));
        }
      }
    } else {
      for (size_t i = 0; i < doc->m_ApList.size(); ++i)
        if (qualifies(i))
          rerender(doc->m_ApList[i], doc->m_nColorMode == 0 ? doc->m_ApList[i].m_crColor : doc->m_crGroupColor);
    }
  });
  // Each channel's own picture, not the combined one.
  picture = SectionPicture(PictureName(m_nIndex), 1, true, false, false, true);

  std::string s = "\n <h3>Coverage of Base Stations </h3>\n <table border=\"0\">\n <tbody>\n <tr>\n <td>";
  s += picture + "\n </td>\n </tr>\n </tbody>\n </table>\n <table border=\"1\">";
  auto channelRow = [&](const CAPInfo& ap) {
    // The coverage picture took number m_nIndex, and each swatch here pre-increments it, so no
    // number is used twice.
    const std::string url = SavePicture(PictureName(++m_nIndex), SolidSwatch(ap.m_crColor));
    return "\n<tr>\n <td class=\"legendColor\"><img height=\"18\" src=\"" + url + "\" width=\"40\"/></td>" +
           FormatText("\n <td class=\"legendMAC\" align =\"Center\">    %5.3f</td>", ap.m_dFreq) +
           "\n <td class=\"legendSSID\" align =\"Center\">    " + Html(ap.m_strName) + "</td>\n </tr>";
  };
  // The legend follows the colour mode: one combined swatch, one per shown group, or one per
  // qualifying station.
  if (doc->m_nColorMode == 2) {
    const std::string url = SavePicture(PictureName(++m_nIndex), SolidSwatch(doc->m_crGroupColor));
    s += "<tr>\n <td class=\"legendColor\"> <img height=\"18\" src=\"" + url + "\" width=\"40\"/> </td>";
    s += "\n <td class=\"legendText\" align =\"Center\">    Combined Mode: For all selected APs</td>\n </tr>";
  } else if (doc->m_nColorMode == 1) {
    // Header cells closed as the cells they are.
    s += "<tr>\n <th class=\"legendColor\"> Color </th>\n <th class=\"legendText\" align =\"Center\">    Groups of APs</th></tr>";
    for (const CGroupInfo& group : doc->m_ApGroups.m_GroupList) {
      if (!(group.m_bShow & 0xFF)) continue;
      const std::string url = SavePicture(PictureName(++m_nIndex), SolidSwatch(static_cast<COLORREF>(group.m_nId)));
      s += "\n <tr>\n <td class=\"legendColor\"><img height=\"18\" src=\"" + url + "\" width=\"40\"/></td>";
      s += "\n <td class=\"legendText\" align =\"Center\">  " + Html(group.m_strName) + "</td>\n </tr>";
    }
  } else if (doc->m_nColorMode == 0) {
    s += "<tr>\n <th class=\"legendColor\"> Color </th>\n <th class=\"legendMAC\" align =\"Center\">\tFreq.</th>";
    s += "\n <th class=\"legendSSID\" align =\"Center\">    Name</th></tr>";
    for (size_t i = 0; i < doc->m_ApList.size(); ++i)
      if (qualifies(i)) s += channelRow(doc->m_ApList[i]);
  }
  // Selected stations with 20 or fewer means get no coverage, so they are listed after the legend
  // under their own header.
  bool few = false;
  for (const CAPInfo& ap : doc->m_ApList) few = few || (ap.m_bSelected && ap.m_LocalMeans.size() <= 20);
  if (few) {
    s += "<tr>\n <th class=\"legendColor\"> Color </th>\n <th class=\"legendMAC\" align =\"Center\"> Freq.(MHz) (N &lt; 20) </th></tr>";
    for (const CAPInfo& ap : doc->m_ApList)
      if (ap.m_bSelected && ap.m_LocalMeans.size() <= 20) s += channelRow(ap);
  }
  return s + "\n </table>\n </tr>\n <tr>\n <p/>\n <p/>";
}

void CReportWriter::KeepWorkingBandIndex(const std::vector<CData_Pos>& records) {
  // The view paints from the working arrays on the GUI thread.
  platform::RunOnGuiThread([&] { m_pDoc->m_WorkBandIndex = records; });
}

std::string CReportWriter::SignalSection() {
  CPlenvarDoc* doc = m_pDoc;
  Progress(m_pView, "Draw the Coverage of Signal Strength of Selected BSs...", -1);
  // With m_nIndex at N after this increment, the picture is N and the ten swatches are N+1 to
  // N+10. m_nIndex then ends at N+11 for the next section.
  ++m_nIndex;
  std::string s = "\n <h3>Coverage of Signal Strength/RSSI</h3>\n <table border=\"0\">\n <tbody>\n <tr>\n <td>";
  s += SectionPicture(PictureName(m_nIndex), 1, false, true, false);
  s += "\n </td>\n </tr>\n <tr>\n <td> The strongest RSSI (dBm) is shown at a location. </td>\n </tr>\n </tbody>\n </table>";
  s += "\n <table border=\"1\">\n <tr>";
  const std::vector<CData_Pos> records = doc->m_PowerBandIndex;
  KeepWorkingBandIndex(records);
  // The ten legend ranges split the power span evenly in whole dBm. From -100 to -40 the step is
  // 6, giving -100/-94 up to -46/-40; truncation can leave the last bound short of the maximum.
  const int lo = static_cast<int>(doc->m_dPowerMin);
  const int step = static_cast<int>((doc->m_dPowerMax - lo) / 10.0);
  for (int i = 0; i < 10; ++i)
    s += FormatText("\n <td class=\"legendText\" align =\"Center\">%d/%d</td>", lo + i * step, lo + (i + 1) * step);
  s += "\n </tr>\n <tr>";
  ++m_nIndex;
  for (int i = 0; i < 10; ++i) {
    const std::string url = SavePicture(PictureName(m_nIndex + i), BlendedSwatch(doc, RecordColour(records, static_cast<size_t>(i))));
    s += "\n <td class=\"legendColor\">" + Image(url, 18, 66) + "\n </td>";
  }
  m_nIndex += 10;
  return s + "\n </tr>\n </table>\n <p/>\n <p/>";
}

std::string CReportWriter::OverlapSection() {
  CPlenvarDoc* doc = m_pDoc;
  // The overlap picture takes the number SignalSection left, and its ten swatches follow from the
  // incremented m_nIndex.
  std::string picture = SectionPicture(PictureName(m_nIndex), 3, false, true, false);
  ++m_nIndex;
  std::string s = "\n <h3>Overlap of Selected BSs</h3>\n <table border=\"0\">\n <tbody>\n <tr>\n <td>";
  s += picture + "\n </td>\n </tr>\n <tr>";
  s += FormatText("\n <td> Number of the selected available channels is shown at a location, where the signal "
              "strength is larger than %3.0f dBm. </td>",
              doc->m_dPowerMin);
  s += "\n </tr>\n </tbody>\n </table>\n <table border=\"1\">\n <tr>";
  const std::vector<CData_Pos> records = doc->m_SnrBandIndex;
  KeepWorkingBandIndex(records);
  // Labels run 1 to 9 and then ">= 10". Swatch i takes record 9 - i, so label 1 gets the tenth
  // record and ">= 10" the first.
  for (int n = 1; n <= 9; ++n) s += FormatText("\n <td class=\"legendLabel\" align =\"Center\">%d</td>", n);
  s += "\n <td class=\"legendLabel\"> &gt;= 10 </td>\n </tr>\n <tr>";
  for (int i = 0; i < 10; ++i) {
    const std::string url = SavePicture(PictureName(m_nIndex + i), BlendedSwatch(doc, RecordColour(records, static_cast<size_t>(9 - i))));
    s += "\n <td class=\"legendColor\">" + Image(url, 18, 66) + "\n </td>";
  }
  return s + "\n </tr>\n </table>\n <p/>\n <p/>";
}

bool CReportWriter::Prepare(bool& createdFolder, std::string& failedTarget, std::string& error) {
  // Checks the target before anything is asked or staged. A missing folder is created and reported
  // through createdFolder so that Run can remove it on failure; a file in its place is an error.
  struct stat folder {};
  if (::stat(m_strDir.c_str(), &folder) != 0) {
    if (::mkdir(m_strDir.c_str(), 0777) != 0) {
      failedTarget = m_strDir;
      error = std::strerror(errno);
      return false;
    }
    createdFolder = true;
  } else if (!S_ISDIR(folder.st_mode)) {
    failedTarget = m_strDir;
    error = "a file of that name is in the way of the report's folder";
    return false;
  }
  {
    // Opening the report path through SaveFile proves it can be written; if not, a folder made
    // just now is removed again. failedTarget then keeps the report path the caller set.
    platform::SaveFile probe(m_strPath);
    if (!probe.Ok()) {
      error = probe.Error();
      if (createdFolder) ::rmdir(m_strDir.c_str());
      createdFolder = false;
      return false;
    }
  }
  // The style sheet and logo are copied from the view's source folder, or from the application's
  // folder when none is set.
  const std::string source =
      m_pView->m_strReportSourceDir.empty() ? QCoreApplication::applicationDirPath().toStdString()
                                            : m_pView->m_strReportSourceDir;
  // A style sheet already in the folder may carry the user's changes.
  std::vector<uint8_t> css;
  if (::access((m_strDir + "/report.css").c_str(), F_OK) != 0 &&
      platform::ReadWholeFile(source + "/report.css", css))
    m_files.Add(m_strDir + "/report.css").Write(css);
  // The picture wrapper says itself when the logo cannot be read.
  CPicture logo;
  // The logo is staged whenever it loads, even when the folder already holds one.
  if (logo.LoadFromFile(source + "/Logo.bmp")) m_files.Add(m_strDir + "/Logo.bmp").Write(logo.SavedBytes());
  return true;
}

UINT CReportWriter::Run() {
  bool ok = false;
  bool showFiles = true, showBs = true, showPath = true, showCoverage = true, showOverlap = true;
  // The section choices are asked on the GUI thread, starting with all sections on. Cancel returns
  // 1 before any file is touched.
  platform::RunOnGuiThread([&] {
    CDialogHtmlRpt dlg(m_pView);
    dlg.m_bShowFiles = dlg.m_bShowBsInfo = dlg.m_bShowPath = dlg.m_bShowCoverage = dlg.m_bShowOverlap = TRUE;
    dlg.m_bCoverageAvailable = m_pDoc->m_bCoverageComputed;
    ok = dlg.DoModal() == IDOK;
    showFiles = dlg.m_bShowFiles;
    showBs = dlg.m_bShowBsInfo;
    showPath = dlg.m_bShowPath;
    showCoverage = dlg.m_bShowCoverage;
    showOverlap = dlg.m_bShowOverlap;
  });
  if (!ok) return 1;

  // The shared progress dialog is reset for this run: bar at zero, cancel cleared, then shown.
  if (CProgressDialog* progress = m_pView->m_pReportProgressDlg.get()) {
    progress->m_ctlProgress.SetPos(0);
    progress->m_bCancel = false;
    progress->ShowWindow(SW_SHOW);
  }
  Progress(m_pView, "Begin to Write A Report...", 1);

  // The files are tried first so that no notes are asked for a report that
  // cannot be written.
  std::string failedTarget = m_strPath;
  std::string error;
  bool createdFolder = false;
  bool written = Prepare(createdFolder, failedTarget, error);
  if (written) {
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The date string ends in a newline, which goes into the report's date cell.
    std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y\n", &local);
    std::string html = Opening(date);
    Progress(m_pView, nullptr, 5);
    if (showFiles) {
      // Each table first asks whether to show selected items only; Yes narrows it.
      const int answer = MessageBox(m_pView, "Show Selected Files Only?", "Show Files", MB_YESNO | MB_ICONINFORMATION);
      Progress(m_pView, "Write Down Surveys's Info...", -1);
      html += FileSection(answer == IDYES);
    }
    if (showBs) {
      const int answer =
          MessageBox(m_pView, "Show Selected Base Stations Only?", "Show BSs", MB_YESNO | MB_ICONINFORMATION);
      Progress(m_pView, "Write Down Base Station's Info...", -1);
      html += BsSection(answer == IDYES);
    }
    Progress(m_pView, nullptr, 10);
    if (showPath) html += PathSection();
    Progress(m_pView, nullptr, 15);
    // Numbers up to the file count plus 2 belong to the path picture and its legend, so the later
    // sections start just past them, whether or not the path section ran.
    m_nIndex = static_cast<int>(m_pDoc->m_FileColors.size()) + 3;
    if (showCoverage) html += CoverageSection();
    Progress(m_pView, nullptr, 20);
    // The signal and overlap sections need computed coverage, and the overlap section also follows
    // the user's choice.
    if (m_pDoc->m_bCoverageComputed) {
      html += SignalSection();
      Progress(m_pView, "Draw the Number of BSs per Location...", 60);
      if (showOverlap) html += OverlapSection();
    }
    html += "\n </body>\n </html>\n";
    // The report itself goes last: a browser never finds it without its
    // pictures.
    m_files.Add(m_strPath).Write(CrLf(html));
    // Commit writes every staged file; on failure it names the file that failed and the error.
    written = m_files.Commit();
    if (!written) {
      failedTarget = m_files.FailedTarget();
      error = m_files.Error();
    }
  }
  m_files.Discard();
  // A folder made for this report goes again with it.
  if (!written && createdFolder) ::rmdir(m_strDir.c_str());

  Progress(m_pView, "Launching Report...", 100);
  if (CProgressDialog* progress = m_pView->m_pReportProgressDlg.get()) progress->ShowWindow(SW_HIDE);
  // The view may be gone by the time the GUI thread gets to this.
  platform::PostToGuiThread([view = QPointer<QWidget>(m_pView)] {
    if (view) view->update();
  });
  if (!written) {
    // Opening a report that is not there would look like success.
    MessageBox(m_pView, platform::SaveFailureText(failedTarget, error), "Error", MB_OK | MB_ICONERROR);
    return 1;
  }
  const std::string path = m_strPath;
  // Without a browser the report would seem never to have been made.
  const auto notShown = [view = QPointer<CPlenvarView>(m_pView), path] {
    // The QPointer becomes null once the view is destroyed, and the message then has no parent.
    MessageBox(view.data(), ReportWrittenText(path), "HTML Report", MB_OK | MB_ICONINFORMATION);
  };
  // A view-supplied m_openReport hook is used when set, and it reports whether the report was
  // shown. Otherwise the platform browser is asked, with notShown as its fallback.
  if (m_pView->m_openReport) {
    bool shown = false;
    platform::RunOnGuiThread([this, &path, &shown] { shown = m_pView->m_openReport(path); });
    if (!shown) notShown();
  } else {
    platform::RunOnGuiThread([&path, &notShown] { platform::OpenInBrowser(path, notShown); });
  }
  return 0;
}

std::string ReportWrittenText(const std::string& path) {
  // The message naming where the report was written, used when nothing displays it.
  return platform::NotShownText("The report has been written to", path);
}

UINT WriteReportThread(void* pParam) {
  // Thread entry point: pParam is the view, and the document and report path are read once, at the
  // start.
  auto* view = static_cast<CPlenvarView*>(pParam);
  CReportWriter writer(view, view->GetDocument(), view->m_strReportPath);
  return writer.Run();
}

// ---- The command ----

void CPlenvarView::OnUpdateCreateHtmlReport(CCmdUI* pCmdUI) {
  // Enabled once the data is processed, and only while no report thread is still running.
  pCmdUI->Enable(GetDocument()->m_bProcessed && !(m_pReportThread && !m_pReportThread->IsFinished()));
}

void CPlenvarView::OnCreateHtmlReport() {
  CPlenvarDoc* doc = GetDocument();
  // Without stations there is nothing to report.
  if (doc->m_ApList.empty()) return;
  // One report at a time: the writer reads the path at its start and end.
  if (m_pReportThread && !m_pReportThread->IsFinished()) return;
  CFileDialog dialog(false, "", "HTML File (*.html)|*.html|All files (*.*)|*.*||", this);
  dialog.SetOwnExtension(".html");
  // The proposed name comes from the document's title with .html.
  dialog.m_strPathName = platform::ProposedFileName(doc->GetTitle(), ".html");
  if (dialog.DoModal() != IDOK) return;
  m_strReportPath = dialog.GetPathName();
  // The folder is computed here by the writer's own rule, so the view holds the same folder the
  // writer uses.
  m_strReportDir = CReportWriter::ReportFolder(m_strReportPath);
  // The folder, its style sheet and logo are written with the report, so
  // that they share its fate.
  if (m_pReportProgressDlg == nullptr) m_pReportProgressDlg = std::make_unique<CProgressDialog>(this);
  // The writer runs on its own thread, with the view as its parameter.
  m_pReportThread = AfxBeginThread(WriteReportThread, this);
}
