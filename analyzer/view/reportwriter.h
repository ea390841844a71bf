// The HTML report: one ".html" file and, beside it, a folder of the same
// name without ".html" that holds the style sheet and the logo.
//
// The command (on the GUI thread) chooses the file and prepares the folder;
// the writer runs on a worker thread, asks for the options and the notes
// (each dialog on the GUI thread), builds the HTML in memory and writes it
// in one go, so a report that cannot be written leaves no part behind.
#pragma once

#include <string>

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

  // "<br>" in stored notes and line breaks in the dialogs.
  static std::string NotesToDialog(const std::string& notes);
  static std::string NotesFromDialog(const std::string& text);
  // Project text in HTML content: escaped, except the stored "<br>" breaks.
  static std::string Html(const std::string& text);
  // The proposed report name for a document title.
  static std::string ProposedName(const std::string& title);
  // The report's folder: path with every ".html" removed.
  static std::string ReportFolder(const std::string& path);

 private:
  std::string Position(double first, double second) const;
  std::string PicturePath(int number) const;
  // Renders and saves one 800 x 500 picture; returns its image element.
  std::string SectionPicture(const std::string& path, int metric, bool coverage, bool bands, bool walk);

  CPlenvarView* m_pView;
  CPlenvarDoc* m_pDoc;
  std::string m_strPath;
  std::string m_strDir;
};

UINT WriteReportThread(void* pParam);
