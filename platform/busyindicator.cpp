/*
 * Shows the wait cursor and a status text for as long as a BusyIndicator lives, and restores both
 * in its destructor. The cursor is set only when the application is a QApplication. The text goes
 * to the main window only when that window is a CFrameWnd. A QPointer means a frame destroyed
 * meanwhile is skipped.
 */
#include "platform/busyindicator.h"

#include <QApplication>
#include <QLabel>

#include "platform/app.h"
#include "platform/commandids.h"
#include "platform/frame.h"

namespace platform {

BusyIndicator::BusyIndicator(const QString& text) : m_cursor(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
  if (m_cursor) QApplication::setOverrideCursor(Qt::WaitCursor);
  CWinApp* app = AfxGetApp();
  m_frame = app != nullptr ? dynamic_cast<CFrameWnd*>(app->m_pMainWnd.data()) : nullptr;
  if (m_frame.isNull()) return;
  m_frame->SetMessageText(text);
  if (QLabel* pane = m_frame->StatusPane(ID_SEPARATOR)) pane->repaint();
}

BusyIndicator::~BusyIndicator() {
  if (m_cursor) QApplication::restoreOverrideCursor();
  if (!m_frame.isNull()) m_frame->SetMessageText({});
}

}  // namespace platform
