// Tarvix Projector's main window: menu, toolbar, a status bar of five
// panes, the start-up splash, and the view with its scroll bars.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <array>
#include <string>

#include "analyzer/controls/splashwnd.h"
#include "platform/frame.h"

class QScrollBar;

namespace projector {

class CTessmarkView;

class CMainFrame : public CFrameWnd {
 public:
  CMainFrame();
  ~CMainFrame() override;

  // Puts text into status pane 1 to 4, widening the pane to the text first.
  void SetStatusPane(const std::string& text, int pane);
  QLabel* Pane(int index) const;

  CTessmarkView* View() const;
  bool SplashActive() const { return m_splashTimer.isActive(); }
  QTimer& SplashTimer() { return m_splashTimer; }

  void OnHelp();

  static constexpr int kPaneCount = 5;
  static constexpr std::array<int, kPaneCount> kPaneWidths{150, 60, 100, 150, 60};

  SPLASH m_splash;

  static const CmdMap messageMap;

 protected:
  const CmdMap* GetMessageMap() const override { return &messageMap; }
  static const CmdEntry messageEntries[];

  int OnCreate(CCreateContext& context) override;
  // The view, with the scroll bars it shows while zoomed in.
  bool OnCreateClient(CCreateContext& context) override;

 private:
  std::array<QLabel*, kPaneCount> m_panes{};
  QTimer m_splashTimer;
  QPointer<CTessmarkView> m_pView;
};

}  // namespace projector
