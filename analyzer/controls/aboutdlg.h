// The about box: dialog 100 of the program's resources, so each program
// shows its own caption, name and version with the same code.
#pragma once

#include <string>

#include "platform/modal.h"
#include "platform/resources.h"

class CAboutDlg : public CDialog {
 public:
  enum { IDD = 100 };

  // Built from dialog 100 of module (the program's own by default).
  explicit CAboutDlg(QWidget* parent = nullptr, HINSTANCE module = AfxGetResourceHandle());

  // The texts that differ between the programs.
  struct Texts {
    std::string caption;    // "About Larkmoor Analyzer"
    std::string firstLine;  // name and version
    std::string notice;     // the maker's notice
    std::string fontFace = "MS Shell Dlg";
    int okHeight = 16;
    UINT iconId = 128;
  };
  // Dialog 100 with those texts, for a program's resource module.
  static platform::DialogTemplate MakeTemplate(const Texts& texts);

 protected:
  bool DoDataExchange(bool save) override { return CDialog::DoDataExchange(save); }
};
