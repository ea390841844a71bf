// What the user sees while the user-interface thread itself is busy with a
// step that can take seconds (no progress window of its own): the wait
// cursor, and the step's text in the main frame's message pane, painted at
// once because no events are handled until the step ends.
#pragma once

#include <QPointer>
#include <QString>

class CFrameWnd;

namespace platform {

class BusyIndicator {
 public:
  explicit BusyIndicator(const QString& text);
  ~BusyIndicator();
  BusyIndicator(const BusyIndicator&) = delete;
  BusyIndicator& operator=(const BusyIndicator&) = delete;

 private:
  bool m_cursor;  // only a program with windows has a cursor to set
  QPointer<CFrameWnd> m_frame;
};

}  // namespace platform
