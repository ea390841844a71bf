/*
 * Starts the program: InitInstance installs the resource module, raises the picture limits, loads
 * settings and registers the template that pairs CTessmarkDoc, CMainFrame and CTessmarkView. It
 * then lets the command line make the first document and shows the frame.
 */
#include "projector/tessmarkapp.h"

#include "platform/picturelimits.h"

#include "analyzer/controls/aboutdlg.h"
#include "projector/mainfrm.h"
#include "projector/resource.h"
#include "projector/tarvixresources.h"
#include "projector/tessmarkdoc.h"
#include "projector/tessmarkview.h"

namespace projector {

const CmdEntry CTessmarkApp::messageEntries[] = {
    CommandEntry<&CTessmarkApp::OnAppAbout>(ID_APP_ABOUT),
};
// Commands not in messageEntries fall through to CWinApp's map.
const CmdMap CTessmarkApp::messageMap{&CWinApp::messageMap, messageEntries};

CTessmarkApp::CTessmarkApp() { EnableHtmlHelp(); }

CTessmarkApp::~CTessmarkApp() = default;

BOOL CTessmarkApp::InitInstance() {
  // First, so that everything after it that loads resources finds this program's.
  AfxSetResourceHandle(Resources());
  // Scanned map sheets are larger than Qt's readers take by default.
  platform::ApplyPictureLimits();
  SetRegistryKey("Local AppWizard-Generated Applications");
  LoadStdProfileSettings(4);

  AddDocTemplate(std::make_unique<CSingleDocTemplate>(
      IDR_MAINFRAME, [] { return std::make_unique<CTessmarkDoc>(); },
      [] { return new CMainFrame; }, RUNTIME_CLASS(CTessmarkView)));

  CCommandLineInfo cmdInfo;
  ParseCommandLine(cmdInfo);
  if (!ProcessShellCommand(cmdInfo)) return FALSE;

  // Only a CMainFrame is shown here, and its splash goes up only after the frame is on the screen.
  if (auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd.data())) {
    frame->show();
    frame->activateWindow();
    // Over the frame now that it is on the screen.
    if (frame->SplashActive()) frame->m_splash.Show();
  }
  return TRUE;
}

void CTessmarkApp::OnAppAbout() {
  CAboutDlg dlg(m_pMainWnd);
  dlg.DoModal();
}

}  // namespace projector
