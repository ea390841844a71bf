#include "analyzer/controls/splashwnd.h"

#include <QPixmap>

SPLASH::~SPLASH() { delete m_hWnd.data(); }

void SPLASH::Create(QWidget* parent, HINSTANCE instance, UINT bitmapId) {
  delete m_hWnd.data();
  m_hParent = parent;
  // A window of its own without a title bar. It is not made a child of the
  // parent's window: a window system may then hand the parent's keyboard
  // focus to it, even after it has gone.
  m_hWnd = new QLabel(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint |
                                  Qt::WindowDoesNotAcceptFocus);
  // A picture only: it must never take the keyboard from the program.
  m_hWnd->setAttribute(Qt::WA_ShowWithoutActivating);
  m_hWnd->setObjectName("splash");
  m_hWnd->setFrameStyle(QFrame::Panel | QFrame::Raised);
  m_hWnd->setLineWidth(2);
  m_hWnd->setGeometry(300, 300, 300, 300);
  if (instance != nullptr) {
    QImage bitmap = instance->Bitmap(bitmapId);
    if (!bitmap.isNull()) {
      m_hWnd->setPixmap(QPixmap::fromImage(bitmap));
      m_hWnd->setFixedSize(m_hWnd->sizeHint());
    }
  }
  m_bShown = FALSE;
}

void SPLASH::Show() {
  if (m_hWnd == nullptr) return;
  const QRect p = m_hParent != nullptr ? m_hParent->frameGeometry() : QRect();
  const QSize c = m_hWnd->contentsRect().size();
  m_hWnd->move(p.left() + (p.width() / 2 - c.width() / 2),
               p.top() + (p.height() / 2 - c.height() / 2));
  m_hWnd->show();
  m_hWnd->raise();
  m_hWnd->repaint();
  m_bShown = TRUE;
}

void SPLASH::Hide() {
  if (m_hWnd != nullptr) m_hWnd->hide();
  m_bShown = FALSE;
}
