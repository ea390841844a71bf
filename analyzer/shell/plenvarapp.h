// Larkmoor Analyzer's application object.
#pragma once

#include <cstdint>
#include <string>

#include "platform/app.h"

class CPlenvarApp : public CWinApp {
 public:
  CPlenvarApp();
  ~CPlenvarApp() override;

  // Settings, recent files, the document template, the command line and the
  // main window. FALSE ends the program.
  BOOL InitInstance() override;
  // The printing font from the "Settings" section; missing values take
  // their defaults. Never written back.
  void LoadFontSettings();
  void OnAppAbout();

  std::string m_strFontName;
  int32_t m_nFontSize = 0;
  uint8_t m_nFontFamily = 0;  // the low byte of the stored value

  static const CmdMap messageMap;

 protected:
  const CmdMap* GetMessageMap() const override { return &messageMap; }
  static const CmdEntry messageEntries[];
};

extern CPlenvarApp theApp;
