// The HTML report: one ".html" (or ".htm") file and, beside it, a folder of
// the same name without the extension that holds the style sheet, the logo
// and the pictures. The report refers to them by relative, percent-encoded
// URLs, so it shows them wherever the two are moved together.
//
// The command (on the GUI thread) chooses the file; the writer runs on a
// worker thread, asks for the options and the notes (each dialog on the GUI
// thread), renders the pictures on the GUI thread and saves every file of
// the report as one group: all of it replaces the old report, or none.
#pragma once

#include <QImage>

#include <string>
#include <vector>

#include "analyzer/records/data.h"
#include "platform/savegroup.h"
#include "platform/wintypes.h"

class CPlenvarDoc;
class CPlenvarView;

class CReportWriter {
 public:
  CReportWriter(CPlenvarView* view, CPlenvarDoc* doc, std::string path);

  // The whole run of the worker: 0 when the report was written and opened,
  // 1 when it was cancelled or could not be written.
  UINT Run();

  // Sections of the HTML, with "\n" line ends (CR LF on disk).
  std::string Opening(const std::string& date) const;
  // Asks for the notes of the listed files (selected only, or all).
  std::string FileSection(bool selectedOnly);
  std::string BsSection(bool selectedOnly);
  // Picture sections; each saves its pictures in the report folder as
  // "bmp<n>.bmp", numbered through m_nIndex.
  std::string PathSection();
  std::string CoverageSection();
  std::string SignalSection();
  std::string OverlapSection();
  // The number the next picture file takes.
  int m_nIndex = 3;
  // The files of the report written so far, replaced together by Run.
  platform::SaveGroup m_files;

  // The report's text with its lines ended as the report file ends them.
  static std::string CrLf(const std::string& text);
  // "<br>" in stored notes and line breaks in the dialogs.
  static std::string NotesToDialog(const std::string& notes);
  static std::string NotesFromDialog(const std::string& text);
  // Project text in HTML content: escaped, except the stored "<br>" breaks.
  static std::string Html(const std::string& text);
  // The report's folder: path without its ".html" or ".htm".
  static std::string ReportFolder(const std::string& path);
  // The URL of a file of the folder, relative to the report.
  std::string Url(const std::string& name) const;
  static std::string PictureName(int number);

 private:
  std::string Position(double first, double second) const;
  // Makes the folder when needed and checks that the report can be saved
  // there; queues the style sheet and the logo.
  bool Prepare(bool& createdFolder, std::string& failedTarget, std::string& error);
  // Queues a picture of the folder; returns its URL.
  std::string SavePicture(const std::string& name, const QImage& picture);
  // Renders and saves one 800 x 500 picture; returns its image element.
  // ownPictures: each channel's picture rather than the combined one.
  std::string SectionPicture(const std::string& name, int metric, bool coverage, bool bands, bool walk,
                             bool ownPictures = false);
  void KeepWorkingBandIndex(const std::vector<CData_Pos>& records);

  CPlenvarView* m_pView;
  CPlenvarDoc* m_pDoc;
  std::string m_strPath;
  std::string m_strDir;
};

UINT WriteReportThread(void* pParam);
// What the user is told when no browser could show the finished report.
std::string ReportWrittenText(const std::string& path);
