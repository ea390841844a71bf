// The start-up picture: a borderless popup holding one bitmap, centred over
// the main window while the program starts. The caller decides how long it
// stays (it hides it again from a timer, so the program keeps running).
#pragma once

#include <QLabel>
#include <QPointer>

#include "platform/resources.h"
#include "platform/wintypes.h"

class SPLASH {
 public:
  SPLASH() = default;
  virtual ~SPLASH();
  SPLASH(const SPLASH&) = delete;
  SPLASH& operator=(const SPLASH&) = delete;

  // Makes the (hidden) popup over parent with bitmap id of instance; the
  // popup takes the bitmap's size.
  void Create(QWidget* parent, HINSTANCE instance, UINT bitmapId);
  // Centres the popup over the parent's window rectangle as it is now and
  // shows it at once.
  void Show();
  void Hide();

  BOOL m_bShown = FALSE;
  QPointer<QWidget> m_hParent;
  QPointer<QLabel> m_hWnd;  // owned
};
