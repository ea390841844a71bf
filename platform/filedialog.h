// The open and save file dialog of the programs' commands: a filter list in
// the "Description|*.a;*.b|...||" form, the chosen path and the chosen
// filter's index (1 for the first filter), on which the commands decide what
// to do.
//
// A test answers it like any other dialog: ModalScript::OnDialog receives
// the CFileDialog, fills m_strPathName and m_nFilterIndex and returns IDOK.
#pragma once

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

  // IDOK with m_strPathName and m_nFilterIndex set, or IDCANCEL.
  int DoModal();

  std::string GetPathName() const { return m_strPathName; }
  int GetFilterIndex() const { return m_nFilterIndex; }
  const std::vector<Filter>& Filters() const { return m_filters; }

  // "A|*.a;*.b|B|*.c||" into its pairs; a pair without patterns is dropped.
  static std::vector<Filter> ParseFilter(const std::string& filter);

  bool m_bOpenFileDialog;
  std::string m_strTitle;
  std::string m_strPathName;
  int m_nFilterIndex = 1;

 private:
  std::vector<Filter> m_filters;
};
