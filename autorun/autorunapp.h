// autorun's application object: runs the start menu and ends with it.
#pragma once

#include "platform/app.h"

class CAutorunApp : public CWinApp {
 public:
  CAutorunApp();
  ~CAutorunApp() override;

  // Runs the start menu as the main window; always FALSE, so the program
  // ends when the menu closes.
  BOOL InitInstance() override;
  // Opens autorun's help page, which lies beside the program.
  void OnHelp();

  static const CmdMap messageMap;

 protected:
  const CmdMap* GetMessageMap() const override { return &messageMap; }
  static const CmdEntry messageEntries[];
};

extern CAutorunApp theApp;
