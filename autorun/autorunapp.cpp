#include "autorun/autorunapp.h"

#include "autorun/autorundlg.h"
#include "autorun/autorunresources.h"
#include "autorun/resource.h"

CAutorunApp theApp;

const CmdEntry CAutorunApp::messageEntries[] = {
    CommandEntry<&CAutorunApp::OnHelp>(ID_HELP),
};
const CmdMap CAutorunApp::messageMap{&CWinApp::messageMap, messageEntries};

// The help path also tells the start menu where the program lies.
CAutorunApp::CAutorunApp() { EnableHtmlHelp(); }

CAutorunApp::~CAutorunApp() = default;

BOOL CAutorunApp::InitInstance() {
  AfxSetResourceHandle(autorun::Resources());
  // Names the profile only; the start menu never reads or writes it.
  SetRegistryKey("Local AppWizard-Generated Applications");

  CAutorunDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  // The dialog has closed: nothing is left to run.
  return FALSE;
}

void CAutorunApp::OnHelp() { OpenHtmlHelp(m_pszHelpFilePath); }
