// The open and save file dialog of the programs' commands: a filter list in
// the "Description|*.a;*.b|...||" form, the chosen path and the chosen
// filter's index (1 for the first filter), on which the commands decide what
// to do.
//
// A save dialog settles the name the program will really write (its naming
// rule, by default the chosen name unchanged) before it asks whether an
// existing file may be replaced, and the question names that final file.
// No answers the dialog again.
//
// Each kind of file (the first filter's patterns) has its folder: the
// dialog opens in the folder last chosen for that kind, kept in the
// program's settings ("Folders"), unless the command proposes a full path.
//
// A test answers it like any other dialog: ModalScript::OnDialog receives
// the CFileDialog, fills m_strPathName and m_nFilterIndex and returns IDOK;
// the replace question is an ordinary message box of the script.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/modal.h"

class CFileDialog : public CDialog {
 public:
  struct Filter {
    std::string description;
    std::vector<std::string> patterns;  // "*.bmp"
  };

  // open: an open dialog, else a save dialog (which asks before it
  // overwrites a file).
  CFileDialog(bool open, const std::string& title, const std::string& filter,
              QWidget* parent = nullptr);

  // IDOK with m_strPathName (the final name) and m_nFilterIndex set, or
  // IDCANCEL.
  int DoModal();

  // The command's naming rule: the name it will write for a chosen one.
  std::function<std::string(const std::string&)> m_finalName;
  // The common rule: a name that ends in one of the extensions (any case)
  // stays; any other gets the first one added.
  void SetExtensions(std::vector<std::string> extensions);
  static std::string WithExtension(const std::string& path, const std::vector<std::string>& extensions);
  // The rule of the programs' own files: the file name (never a folder) is
  // cut before its first "." unless the name starts with it, and the
  // command's extension follows, so "CITY.JPG" becomes "CITY.mrj".
  void SetOwnExtension(std::string extension);
  static std::string WithOwnExtension(const std::string& path, const std::string& extension);

  // "<path> already exists.\nDo you want to replace it?"
  static std::string ReplaceQuestion(const std::string& path);

  std::string GetPathName() const { return m_strPathName; }
  int GetFilterIndex() const { return m_nFilterIndex; }
  const std::vector<Filter>& Filters() const { return m_filters; }

  // "A|*.a;*.b|B|*.c||" into its pairs; a pair without patterns takes the
  // wildcards its description shows in brackets ("B (*.b)|"), or is
  // dropped when it shows none.
  static std::vector<Filter> ParseFilter(const std::string& filter);

  bool m_bOpenFileDialog;
  std::string m_strTitle;
  std::string m_strPathName;
  int m_nFilterIndex = 1;
  // The kind of file ("bmp dib") and the folder the dialog opens in; empty
  // for the file system's own choice.
  std::string m_strKind;
  std::string m_strInitialFolder;

  static constexpr const char* kFolderSection = "Folders";
  static std::string RememberedFolder(const std::string& kind);
  static void RememberFolder(const std::string& kind, const std::string& path);

 private:
  // One run of the dialog itself: IDOK with m_strPathName as chosen.
  int RunOnce();

  std::vector<Filter> m_filters;
};

namespace platform {

// The name a command proposes for a document title: the title up to its
// first "." (unless the title starts with it) plus the extension; an
// untitled document proposes "Untitled".
std::string ProposedFileName(const std::string& title, const std::string& extension);

}  // namespace platform
