/*
 * Sets up the program: InitInstance loads the resources, registry settings, up to four recent
 * files and the printing font, then registers one single-document template that ties the document,
 * the main frame and the map view together before it runs the command line. OnAppAbout is reached
 * through the message map.
 */
#include "analyzer/shell/plenvarapp.h"

#include "analyzer/controls/aboutdlg.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/resources/resource.h"
#include "analyzer/resources/resources.h"
#include "analyzer/shell/mainfrm.h"
#include "analyzer/view/plenvarview.h"
#include "platform/picturelimits.h"

CPlenvarApp theApp;

const CmdEntry CPlenvarApp::messageEntries[] = {
    CommandEntry<&CPlenvarApp::OnAppAbout>(ID_APP_ABOUT),
};
const CmdMap CPlenvarApp::messageMap{&CWinApp::messageMap, messageEntries};

CPlenvarApp::CPlenvarApp() { EnableHtmlHelp(); }

CPlenvarApp::~CPlenvarApp() = default;

BOOL CPlenvarApp::InitInstance() {
  AfxSetResourceHandle(larkmoor::Resources());
  platform::ApplyPictureLimits();
  SetRegistryKey("Ostrelle");
  LoadStdProfileSettings(4);
  LoadFontSettings();

  AddDocTemplate(std::make_unique<CSingleDocTemplate>(
      IDR_MAINFRAME, [] { return std::make_unique<CPlenvarDoc>(); },
      [] { return new CMainFrame; }, RUNTIME_CLASS(CPlenvarView)));

  CCommandLineInfo cmdInfo;
  ParseCommandLine(cmdInfo);
  // When the command line's action fails, FALSE ends the program before any frame is shown.
  // ShowWhenReady runs only when the main window really is a CMainFrame.
  if (!ProcessShellCommand(cmdInfo)) return FALSE;

  if (auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd.data())) frame->ShowWhenReady();
  return TRUE;
}

void CPlenvarApp::LoadFontSettings() {
  m_strFontName = GetProfileString("Settings", "FontName", "Arial");
  m_nFontSize = GetProfileInt("Settings", "FontSize", 120);
  m_nFontFamily = static_cast<uint8_t>(GetProfileInt("Settings", "FontFamily", 34) & 0xFF);
}

void CPlenvarApp::OnAppAbout() {
  CAboutDlg dlg(m_pMainWnd);
  dlg.DoModal();
}
