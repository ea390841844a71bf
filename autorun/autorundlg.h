// The start menu of the installation disc: a dialog with one button per
// product, each starting that product's setup program from its folder
// beside autorun. The dialog stays open while a setup program runs.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <memory>
#include <string>

#include "platform/gdi.h"
#include "platform/modal.h"
#include "platform/wnd.h"

class QMenu;

class CAutorunDlg : public CDialog {
 public:
  enum { IDD = 102 };

  explicit CAutorunDlg(QWidget* parent = nullptr);
  ~CAutorunDlg() override;

  // Starts a file as the desktop opens it; false when it could not be
  // started. Tests put their own in place of the real one.
  using Starter = std::function<bool(const std::string& path)>;
  void SetStarter(Starter starter) { m_starter = std::move(starter); }
  // Runs an executable file as a program of its own, and a script that
  // lost its execute bit through the interpreter its first line names;
  // false for anything else. Nothing waits for it. A place for its
  // windows, when given, goes to it as LARKMOOR_SETUP_PLACE.
  static bool StartFile(const std::string& path, const std::string& place = {});
  // Where the setup programs it starts are to put their windows so that
  // none covers the menu: an X geometry "+x+y" in screen pixels, the
  // top-left corner of the largest part of the screen beside the menu.
  // Empty while the menu is not shown.
  std::string SetupWindowPlace() const;

  // The setup programs, relative to the folder autorun lies in. Programs
  // here carry no extension, so each product's setup is plain "setup".
  static constexpr const char* kProjectorSetup = "Tarvix Projector/setup";
  static constexpr const char* kAnalyzerSetup = "Larkmoor Analyzer/setup";
  // The folder of the program file, with a trailing separator.
  static std::string ProgramFolder();

  // The window's system menu: the window's own commands and, after a
  // separator, the about item. Opened with a right click or Alt+Space.
  QMenu* GetSystemMenu() const { return m_pSysMenu; }
  QIcon OnQueryDragIcon() const { return m_hIcon; }

  // lParam is unused; it keeps the command's usual shape.
  void OnSysCommand(UINT nID, LPARAM lParam);
  void OnInstallProjector();
  void OnInstallAnalyzer();

 protected:
  bool DoDataExchange(bool save) override;
  bool OnInitDialog() override;
  void OnPaint();

  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The menu opens near the top of the screen: the desktop centres the
  // windows of the setup programs it starts, which would otherwise cover
  // its buttons.
  void showEvent(QShowEvent* event) override;

 private:
  void StartSetup(const char* relativePath);

  QPointer<QPushButton> m_btnProjector;  // button 1000
  QPointer<QPushButton> m_btnAnalyzer;   // button 1001
  CFont m_font;                          // the buttons' captions
  QIcon m_hIcon;
  QMenu* m_pSysMenu = nullptr;           // a child of the dialog
  Starter m_starter;
};
