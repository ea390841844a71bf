/*
 * Holds the one application object and the single-document template behind the program's startup,
 * File menu and recent files. The constructor records the object in a file-scope pointer that
 * AfxGetApp returns. Opening a file runs from ProcessShellCommand, File > Open or a recent entry
 * through CWinApp::OpenDocumentFile into the template. The template's first call builds the
 * document and frame before it opens anything. Each successful open joins the recent-file list,
 * which is written back to the settings profile at once. Menu commands reach the handlers through
 * kAppEntries, chained to the command target's map.
 */
#include "platform/app.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QPageSetupDialog>
#include <QPrinter>

#include <unistd.h>

#include <filesystem>

#include "platform/browser.h"
#include "platform/commandids.h"
#include "platform/document.h"
#include "platform/file.h"
#include "platform/frame.h"
#include "platform/modal.h"
#include "platform/resources.h"

namespace {
// Set by every constructor and cleared only by the object it points at, so the most recently built
// application is the one found.
CWinApp* g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }

// ---------------------------------------------------------------------------

CSingleDocTemplate::CSingleDocTemplate(UINT id, DocumentFactory document, FrameFactory frame,
                                       const CRuntimeClass* viewClass)
    : m_nIDResource(id),
      m_makeDocument(std::move(document)),
      m_makeFrame(std::move(frame)),
      m_pViewClass(viewClass) {}

CSingleDocTemplate::~CSingleDocTemplate() { CloseAll(); }

CFrameWnd* CSingleDocTemplate::GetFrame() const {
  return dynamic_cast<CFrameWnd*>(m_pFrame.data());
}

// Example: for "title\ndocname\nnewfile", index 1 erases through the first newline, leaving
// "docname\nnewfile", and returns "docname"; an index past the last newline returns an empty
// string.
std::string CSingleDocTemplate::GetDocString(int index) const {
  std::string s = AfxLoadString(m_nIDResource);
  for (int i = 0; i < index; ++i) {
    size_t nl = s.find('\n');
    if (nl == std::string::npos) return {};
    s.erase(0, nl + 1);
  }
  return s.substr(0, s.find('\n'));
}

void CSingleDocTemplate::CloseAll() {
  // Views point at the document: the frame goes first.
  delete m_pFrame.data();
  // A frame already closed leaves the QPointer null, and deleting null does nothing, so a second
  // call, as ExitInstance and the destructor make, finds nothing left.
  m_pDocument.reset();
}

CDocument* CSingleDocTemplate::OpenDocumentFile(const std::string* path) {
  if (m_pDocument == nullptr) {
    // A file named at start-up opens into the frame and the empty document
    // that a start without one shows, its views set up and linked, so that
    // it is opened exactly as File > Open or the recent-file list open it
    // later. When that file is refused, the start ends with nothing left.
    if (!OpenFreshFrame()) return nullptr;
    if (path == nullptr) return m_pDocument.get();
    // This recursive call takes the branch below, since OpenFreshFrame has just set the document.
    if (OpenDocumentFile(path) == nullptr) {
      CloseAll();
      return nullptr;
    }
    return m_pDocument.get();
  }
  bool ok;
  if (path != nullptr) {
    ok = m_pDocument->OnOpenDocument(*path);
    // Only a successful open renames the document and updates the recent list; a refused one
    // returns null with no views updated.
    if (ok) {
      m_pDocument->SetPathName(*path);
      m_pDocument->SetTitle(std::filesystem::path(*path).filename().string());
      if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(*path);
    }
  } else {
    ok = m_pDocument->OnNewDocument();
  }
  if (!ok) return nullptr;
  m_pDocument->UpdateAllViews();
  return m_pDocument.get();
}

bool CSingleDocTemplate::OpenFreshFrame() {
  // Order matters: the frame loads with the document and view class before OnNewDocument runs, and
  // any failure drops both through CloseAll.
  m_pDocument = m_makeDocument();
  if (m_pDocument == nullptr) return false;
  CFrameWnd* frame = m_makeFrame();
  m_pFrame = frame;
  if (frame == nullptr || !frame->LoadFrame(m_nIDResource, m_pDocument.get(), m_pViewClass) ||
      !m_pDocument->OnNewDocument()) {
    CloseAll();
    return false;
  }
  m_pDocument->SetTitle(GetDocString(1));
  CWinApp* app = AfxGetApp();
  // Only the first frame becomes the main window; one already set is kept.
  if (app != nullptr && app->m_pMainWnd == nullptr) app->m_pMainWnd = m_pFrame;
  GetFrame()->InitialUpdateFrame();
  GetFrame()->LayOutBeforeShow();
  m_pDocument->UpdateAllViews();
  return true;
}

// ---------------------------------------------------------------------------

const CmdEntry kAppEntries[] = {
    CommandEntry<&CWinApp::OnFileNew>(ID_FILE_NEW),
    CommandEntry<&CWinApp::OnFileOpen>(ID_FILE_OPEN),
    CommandEntry<&CWinApp::OnFilePrintSetup>(ID_FILE_PRINT_SETUP),
    CommandEntry<&CWinApp::OnAppExit>(ID_APP_EXIT),
    CommandRangeEntry<&CWinApp::OnOpenRecentFile>(ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST),
};
const CmdMap CWinApp::messageMap{&CCmdTarget::messageMap, kAppEntries};

CWinApp::CWinApp(const char* appName) {
  if (appName != nullptr) m_pszAppName = appName;
  g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

int CWinApp::Run() {
  // ExitInstance runs only after the event loop returns, so the documents outlive every window
  // event.
  int rc = QCoreApplication::exec();
  ExitInstance();
  return rc;
}

int CWinApp::ExitInstance() {
  // The template deletes the frame first; if the frame was the main window, the QPointer is then
  // null and the delete below does nothing.
  if (m_pDocTemplate != nullptr) m_pDocTemplate->CloseAll();
  delete m_pMainWnd.data();
  return 0;
}

void CWinApp::SetRegistryKey(const char* company) {
  // Without a name from the constructor, the resource title string names the settings key.
  if (m_pszAppName.empty()) m_pszAppName = AfxLoadString(AFX_IDS_APP_TITLE);
  m_profile.SetKey(company, m_pszAppName);
}

void CWinApp::LoadStdProfileSettings(int maxRecentFiles) {
  m_pRecentFileList = std::make_unique<platform::CRecentFileList>(ID_FILE_MRU_FILE1, maxRecentFiles);
  // Until this runs, AddToRecentFileList and OnOpenRecentFile do nothing.
  m_pRecentFileList->ReadList(m_profile);
}

std::string CWinApp::GetProfileString(const std::string& section, const std::string& entry,
                                      const std::string& def) const {
  return m_profile.GetString(section, entry, def);
}

int CWinApp::GetProfileInt(const std::string& section, const std::string& entry, int def) const {
  return m_profile.GetInt(section, entry, def);
}

bool CWinApp::WriteProfileString(const std::string& section, const std::string& entry,
                                 const std::string& value) {
  return m_profile.WriteString(section, entry, value);
}

bool CWinApp::WriteProfileInt(const std::string& section, const std::string& entry, int value) {
  return m_profile.WriteInt(section, entry, value);
}

void CWinApp::EnableHtmlHelp() {
  // The application object may be built before the toolkit is, so the
  // program's path comes from the system.
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error && QCoreApplication::instance() != nullptr)
    exe = QCoreApplication::applicationFilePath().toStdString();
  // Example: "/usr/bin/prog" gives "/usr/bin/prog.html". When both lookups fail the path stays
  // empty, which OpenHtmlHelp refuses.
  m_pszHelpFilePath = exe.empty() ? std::string() : exe.replace_extension(".html").string();
}

bool CWinApp::OpenHtmlHelp(const std::string& path) {
  // Only the file's existence is checked; the lambda runs when no browser shows it.
  if (path.empty() || ::access(path.c_str(), F_OK) != 0) return false;
  platform::OpenInBrowser(path, [path] {
    MessageBox(nullptr, platform::NotShownText("The help for this program is in", path), "Help",
               MB_OK | MB_ICONINFORMATION);
  });
  return true;
}

void CWinApp::AddToRecentFileList(const std::string& path) {
  if (m_pRecentFileList == nullptr) return;
  m_pRecentFileList->Add(path);
  // Written at once so that a crash loses no entry.
  m_pRecentFileList->WriteList(m_profile);
}

void CWinApp::AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate) {
  m_pDocTemplate = std::move(docTemplate);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) const {
  // Arguments from SetCommandLine take precedence over the process's own.
  if (m_commandLine) return ParseCommandLine(info, *m_commandLine);
  // The file named on the command line is opened by the very bytes given.
  ParseCommandLine(info, platform::CommandLineArguments());
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info,
                               const std::vector<std::string>& args) const {
  // Example: {"--x", "a.prj", "b.prj"} skips "--x", takes "a.prj" as the file and ignores "b.prj";
  // with no plain argument the command stays FileNew.
  for (const std::string& a : args) {
    // Options belong to the toolkit; the first plain argument is the file.
    if (a.empty() || a[0] == '-') continue;
    if (info.m_strFileName.empty()) {
      info.m_strFileName = a;
      info.m_nShellCommand = CCommandLineInfo::FileOpen;
    }
  }
}

bool CWinApp::ProcessShellCommand(const CCommandLineInfo& info) {
  if (m_pDocTemplate == nullptr) return false;
  if (info.m_nShellCommand == CCommandLineInfo::FileOpen) {
    // A path relative to the folder the program was started in is made
    // whole, as a file dialog gives it: the recent-file list and the
    // project's name must find the file again from anywhere.
    std::error_code error;
    // Example: "data/../x.prj" started in "/home/u" becomes "/home/u/x.prj"; on error the name is
    // used as given.
    const std::filesystem::path whole = std::filesystem::absolute(info.m_strFileName, error).lexically_normal();
    return OpenDocumentFile(error ? info.m_strFileName : whole.string()) != nullptr;
  }
  return m_pDocTemplate->OpenDocumentFile(nullptr) != nullptr;
}

CDocument* CWinApp::OpenDocumentFile(const std::string& path) {
  if (m_pDocTemplate == nullptr) return nullptr;
  return m_pDocTemplate->OpenDocumentFile(&path);
}

QPrinter& CWinApp::GetPrinter() {
  // Created on first use and kept for the application's lifetime, so page setup carries over to
  // printing.
  if (m_pPrinter == nullptr) m_pPrinter = std::make_unique<QPrinter>();
  return *m_pPrinter;
}

void CWinApp::OnFileNew() {
  if (m_pDocTemplate != nullptr) m_pDocTemplate->OpenDocumentFile(nullptr);
}

void CWinApp::OnFileOpen() {
  QString file = QFileDialog::getOpenFileName(m_pMainWnd, QString(), QString(), "All Files (*)");
  // A cancelled dialog returns empty text, and nothing opens.
  if (!file.isEmpty()) OpenDocumentFile(platform::PathFromText(file));
}

void CWinApp::OnFilePrintSetup() {
  QPageSetupDialog dialog(&GetPrinter(), m_pMainWnd);
  dialog.exec();
}

void CWinApp::OnAppExit() {
  if (m_pMainWnd != nullptr) m_pMainWnd->close();
}

void CWinApp::OnOpenRecentFile(UINT id) {
  if (m_pRecentFileList == nullptr) return;
  // ID_FILE_MRU_FILE1 maps to index 0; ids beyond the list's current length do nothing.
  const int index = static_cast<int>(id - ID_FILE_MRU_FILE1);
  if (index < 0 || index >= static_cast<int>(m_pRecentFileList->Entries().size())) return;
  // Copied, since opening adds to the same list and can change its entries while the path is still
  // needed.
  const std::string path = m_pRecentFileList->Entries()[index];
  if (OpenDocumentFile(path) == nullptr) {
    const CDocument* doc = m_pDocTemplate != nullptr ? m_pDocTemplate->GetDocument() : nullptr;
    // A document reporting that it refuses only for now keeps the entry in the list.
    if (doc != nullptr && doc->OpenRefusedForNow()) return;
    // A file that no longer opens leaves the list.
    m_pRecentFileList->Remove(index);
    m_pRecentFileList->WriteList(m_profile);
  }
}
