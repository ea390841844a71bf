// The application object of a program: settings profile, recent files,
// help file, the single document template and the main window.
//
// A program has exactly one application object for the whole process; its
// constructor registers it and AfxGetApp() finds it from anywhere.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cmdtarget.h"
#include "platform/settings.h"
#include "platform/view.h"

class CDocument;
class CFrameWnd;
class QPrinter;

// One document class, one frame class and one view class, with the single
// document they share (the template owns the document; the frame owns
// itself and is closed before the document goes).
class CSingleDocTemplate {
 public:
  using DocumentFactory = std::function<std::unique_ptr<CDocument>()>;
  using FrameFactory = std::function<CFrameWnd*()>;

  CSingleDocTemplate(UINT id, DocumentFactory document, FrameFactory frame,
                     const CRuntimeClass* viewClass);
  ~CSingleDocTemplate();
  CSingleDocTemplate(const CSingleDocTemplate&) = delete;
  CSingleDocTemplate& operator=(const CSingleDocTemplate&) = delete;

  // Without a path: the new-document call of the (first or existing)
  // document. With one: the document's open call. The first call builds
  // the frame over a new document (its new-document call included) before
  // it opens the path. Null when the document refuses; a document and
  // frame made by this call are then dropped again.
  CDocument* OpenDocumentFile(const std::string* path);

  CDocument* GetDocument() const { return m_pDocument.get(); }
  CFrameWnd* GetFrame() const;
  UINT GetResourceId() const { return m_nIDResource; }
  // A field of the document string ("title\ndocname\nnewfile\n...").
  std::string GetDocString(int index) const;
  // Closes the frame and drops the document.
  void CloseAll();

 private:
  // The frame, its views and the first document, as a start without a file
  // leaves them; false (with nothing left) when one of them fails.
  bool OpenFreshFrame();

  UINT m_nIDResource;
  DocumentFactory m_makeDocument;
  FrameFactory m_makeFrame;
  const CRuntimeClass* m_pViewClass;
  std::unique_ptr<CDocument> m_pDocument;
  QPointer<QWidget> m_pFrame;
};

struct CCommandLineInfo {
  enum Shell { FileNew, FileOpen };
  Shell m_nShellCommand = FileNew;
  std::string m_strFileName;
};

class CWinApp : public CCmdTarget {
 public:
  // appName: the application name; without one it is string 57344 of the
  // program's resources.
  explicit CWinApp(const char* appName = nullptr);
  ~CWinApp() override;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance() { return TRUE; }
  // The message loop; returns when the main window has closed.
  virtual int Run();
  // Closes the main window and drops the documents.
  virtual int ExitInstance();

  // The settings go under company\application from now on.
  void SetRegistryKey(const char* company);
  void LoadStdProfileSettings(int maxRecentFiles = 4);
  std::string GetProfileString(const std::string& section, const std::string& entry,
                               const std::string& def = {}) const;
  int GetProfileInt(const std::string& section, const std::string& entry, int def) const;
  bool WriteProfileString(const std::string& section, const std::string& entry,
                          const std::string& value);
  bool WriteProfileInt(const std::string& section, const std::string& entry, int value);
  const platform::SettingsProfile& Profile() const { return m_profile; }

  // The help file is the program's own path with ".html" for an extension.
  void EnableHtmlHelp();
  // Opens a help file in the desktop's browser; false (and nothing shown)
  // when it does not exist. When no browser shows it, the user is told
  // where it is.
  static bool OpenHtmlHelp(const std::string& path);

  void AddToRecentFileList(const std::string& path);
  platform::CRecentFileList* RecentFileList() const { return m_pRecentFileList.get(); }

  void AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate);
  CSingleDocTemplate* DocTemplate() const { return m_pDocTemplate.get(); }

  // Reads the program's arguments, or those given to SetCommandLine.
  void ParseCommandLine(CCommandLineInfo& info) const;
  void SetCommandLine(std::vector<std::string> args) { m_commandLine = std::move(args); }
  void ParseCommandLine(CCommandLineInfo& info, const std::vector<std::string>& args) const;
  bool ProcessShellCommand(const CCommandLineInfo& info);
  CDocument* OpenDocumentFile(const std::string& path);

  // The printer of the print setup, printing and preview.
  QPrinter& GetPrinter();

  const std::string& AppName() const { return m_pszAppName; }

  // The main window; the frame of the document template in the programs
  // with documents.
  QPointer<QWidget> m_pMainWnd;
  std::string m_pszAppName;
  std::string m_pszHelpFilePath;

  static const CmdMap messageMap;

  // Standard commands.
  void OnFileNew();
  void OnFileOpen();
  void OnFilePrintSetup();
  void OnAppExit();
  void OnOpenRecentFile(UINT id);

 protected:
  const CmdMap* GetMessageMap() const override { return &messageMap; }

 private:
  platform::SettingsProfile m_profile;
  std::unique_ptr<platform::CRecentFileList> m_pRecentFileList;
  std::unique_ptr<CSingleDocTemplate> m_pDocTemplate;
  std::unique_ptr<QPrinter> m_pPrinter;
  std::optional<std::vector<std::string>> m_commandLine;
};

CWinApp* AfxGetApp();
