#include "autorun/autorunresources.h"

#include "analyzer/controls/aboutdlg.h"
#include "autorun/resource.h"
#include "platform/commandids.h"

// Outside any namespace, as the resource initialiser requires.
static void InitArtwork() { Q_INIT_RESOURCE(autorun); }

namespace autorun {

namespace {

void AddStrings(platform::ResourceModule& m) {
  m.AddString(AFX_IDS_APP_TITLE, "Autorun");
  m.AddString(IDS_ABOUTBOX, "&About Autorun...");
}

void AddDialogs(platform::ResourceModule& m) {
  CAboutDlg::Texts texts;
  texts.caption = "About Autorun";
  texts.firstLine = "Autorun Version 1.0";
  texts.notice = "Copyright (C) Ostrelle. All rights reserved.";
  texts.fontFace = "MS Shell Dlg";
  texts.okHeight = 16;
  texts.iconId = IDR_MAINFRAME;
  m.AddDialog(IDD_ABOUTBOX, CAboutDlg::MakeTemplate(texts));

  // The buttons get their captions when the dialog starts. They stand to
  // the right of the disc picture, which is painted at 10,10 (182 x 157
  // pixels, about 121 x 97 dialog units).
  using K = platform::DialogControl::Kind;
  m.AddDialog(IDD_AUTORUN_DIALOG,
              {"Tarvix Larkmoor Installation",
               "MS Shell Dlg",
               8,
               311,
               107,
               {{K::Button, IDC_INSTALL_PROJECTOR, "", 136, 14, 168, 30, 0},
                {K::Button, IDC_INSTALL_ANALYZER, "", 136, 60, 168, 30, 0}}});
}

}  // namespace

HINSTANCE Resources() {
  static const platform::ResourceModule module =
      platform::BuildResourceModule(":/autorun", InitArtwork, {AddStrings, AddDialogs});
  return &module;
}

}  // namespace autorun
