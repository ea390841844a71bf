// Tarvix Projector's application object.
#pragma once

#include "platform/app.h"

namespace projector {

class CTessmarkApp : public CWinApp {
 public:
  CTessmarkApp();
  ~CTessmarkApp() override;

  // Settings, the recent-file list, the document template, the command line
  // and the main window. FALSE ends the program.
  BOOL InitInstance() override;
  void OnAppAbout();

  static const CmdMap messageMap;

 protected:
  const CmdMap* GetMessageMap() const override { return &messageMap; }
  static const CmdEntry messageEntries[];
};

}  // namespace projector
