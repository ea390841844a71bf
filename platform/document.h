// The document base of a single-document program: title, path, modified
// flag and the views that show it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/cmdtarget.h"

// A command target: it sits on the command route behind its views.
class CDocument : public CCmdTarget {
 public:
  virtual ~CDocument() = default;

  virtual bool OnNewDocument() { return true; }
  virtual bool OnOpenDocument(const std::string& path) { (void)path; return true; }
  virtual bool OnSaveDocument(const std::string& path) { (void)path; return true; }
  // True when the last OnOpenDocument refused because of the program's
  // state (a view or a running job in the way), not because of the file:
  // the file stays in the recent-file list.
  virtual bool OpenRefusedForNow() const { return false; }

  const std::string& GetTitle() const { return m_strTitle; }
  void SetTitle(const std::string& title) { m_strTitle = title; }
  const std::string& GetPathName() const { return m_strPathName; }
  void SetPathName(const std::string& path) { m_strPathName = path; }
  bool IsModified() const { return m_bModified; }
  void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

  // Views register a repaint callback; UpdateAllViews invalidates them all.
  using ViewUpdate = std::function<void()>;
  int AddViewUpdate(ViewUpdate update);
  void RemoveViewUpdate(int id);
  void UpdateAllViews();

 private:
  std::string m_strTitle;
  std::string m_strPathName;
  bool m_bModified = false;
  std::vector<std::pair<int, ViewUpdate>> m_views;
  int m_nextView = 1;
};
