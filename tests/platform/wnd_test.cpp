/*
 * Tests the CWnd layer over Qt widgets through two test windows: Recorder writes each handler call
 * as "name:event" into its own vector or a shared log, and Parent records the notifications and
 * commands that reach it. The tests drive windows with QTest events, direct calls and a worker
 * thread. They then check the order of creation and destruction, how mouse input turns into flags
 * and client points, capture and cursor, painting onto the window's surface with optional erase,
 * client and memory DCs, routing to the nearest host, timers and hover. Each window must be
 * created before it is used.
 */
#include "platform/wnd.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/thread.h"

namespace {

// COLORREF keeps red in its low byte, so these are 0x0000FF and 0xFF0000.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// A window that writes down every handler call.
class Recorder : public CWnd {
 public:
  using CWnd::CWnd;
  // Destroying here, while the Recorder part still exists, lets OnDestroy reach this class's
  // override; from ~CWnd a virtual call would only reach the base version.
  ~Recorder() override { DestroyWindow(); }

  // When null, Note writes to own; the name prefix tells windows apart in a shared log.
  std::vector<std::string>* log = nullptr;  // shared with other windows when set
  std::vector<std::string> own;
  std::string name = "w";
  int paints = 0;
  COLORREF paintColor = kRed;
  CPoint paintAt{1, 1};
  // OnCreate returns this, and -1 makes Create fail (see the refused window below).
  int createResult = 0;
  // Sentinels that no real flags or point would give, so a handler that never ran shows up.
  UINT lastFlags = 0xFFFF;
  CPoint lastPoint{-1, -1};
  short lastDelta = 0;
  bool setCross = false;

  void Note(const std::string& s) { (log ? *log : own).push_back(name + ":" + s); }

 protected:
  int OnCreate() override {
    Note("create");
    return createResult;
  }
  void OnDestroy() override { Note("destroy"); }
  void OnSize(UINT type, int cx, int cy) override {
    Note("size " + std::to_string(type) + " " + std::to_string(cx) + "x" + std::to_string(cy));
  }
  // Sets one pixel, so the tests can tell from the surface whether an erase happened.
  void OnPaint(CDC& dc) override {
    ++paints;
    dc.SetPixel(paintAt, paintColor);
  }
  void Mouse(const char* what, UINT flags, CPoint p) {
    lastFlags = flags;
    lastPoint = p;
    Note(what);
  }
  void OnLButtonDown(UINT f, CPoint p) override { Mouse("ldown", f, p); }
  void OnLButtonUp(UINT f, CPoint p) override { Mouse("lup", f, p); }
  void OnLButtonDblClk(UINT f, CPoint p) override { Mouse("ldbl", f, p); }
  void OnRButtonDown(UINT f, CPoint p) override { Mouse("rdown", f, p); }
  void OnRButtonUp(UINT f, CPoint p) override { Mouse("rup", f, p); }
  void OnMouseMove(UINT f, CPoint p) override { Mouse("move", f, p); }
  BOOL OnMouseWheel(UINT f, short delta, CPoint p) override {
    lastDelta = delta;
    Mouse("wheel", f, p);
    return TRUE;
  }
  void OnMouseHover(UINT f, CPoint p) override { Mouse("hover", f, p); }
  void OnTimer(UINT_PTR id) override { Note("timer " + std::to_string(id)); }
  // Sets the cross only when asked, over the client area, during a mouse move; returning FALSE
  // leaves the default arrow, as CaptureAndCursor expects.
  BOOL OnSetCursor(CWnd*, UINT hitTest, UINT message) override {
    if (!setCross || hitTest != HTCLIENT || message != WM_MOUSEMOVE) return FALSE;
    setCursor(Qt::CrossCursor);
    return TRUE;
  }
};

// A control with a notification record of its own.
struct ValueNotify {
  // The header must stay the first member so that OnNotify can cast the NMHDR* it receives back to
  // the whole record.
  NMHDR hdr;
  int low = 0;
  int high = 0;
};

class Parent : public CWnd {
 public:
  using CWnd::CWnd;
  std::vector<std::string> seen;
  ValueNotify lastRecord;
  CWnd* from = nullptr;

 protected:
  // Copies the full record only for code 100; the 42 stored through result is what SendNotify
  // returns to the control.
  BOOL OnNotify(WPARAM id, NMHDR* header, LRESULT* result) override {
    from = header->hwndFrom;
    if (header->code == 100) lastRecord = *reinterpret_cast<ValueNotify*>(header);
    seen.push_back("notify " + std::to_string(id) + " " + std::to_string(header->code));
    *result = 42;
    return TRUE;
  }
  BOOL OnCommand(UINT id, UINT code) override {
    seen.push_back("command " + std::to_string(id) + " " + std::to_string(code));
    return TRUE;
  }
};

}  // namespace

// The rect (10,20)-(60,50) gives a 50x30 client area, and OnSize reports type 0 right after
// OnCreate.
TEST(Wnd, CreateRunsOnCreateAndOnSizeAndShowsWhenVisible) {
  Parent parent;
  parent.resize(200, 100);
  Recorder child;
  ASSERT_TRUE(child.Create("caption", WS_CHILD | WS_VISIBLE, CRect(10, 20, 60, 50), &parent, 1234));
  EXPECT_EQ(child.own, (std::vector<std::string>{"w:create", "w:size 0 50x30"}));
  EXPECT_EQ(child.GetDlgCtrlID(), 1234u);
  EXPECT_EQ(child.GetParent(), &parent);
  EXPECT_EQ(parent.GetDlgItem(1234), &child);
  EXPECT_EQ(child.GetClientRect(), CRect(0, 0, 50, 30));
  EXPECT_EQ(child.GetWindowText(), "caption");
  // A WS_VISIBLE child only shows once its parent is shown.
  parent.show();
  EXPECT_TRUE(child.IsWindowVisible());

  child.MoveWindow(0, 0, 70, 40);
  EXPECT_EQ(child.own.back(), "w:size 0 70x40");
  // SWP_NOSIZE moves the window but keeps the 70x40 size from MoveWindow.
  child.SetWindowPos(nullptr, 5, 5, 10, 10, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(child.GetClientRect(), CRect(0, 0, 70, 40));
  EXPECT_EQ(child.pos(), QPoint(5, 5));

  Recorder refused;
  refused.createResult = -1;
  // OnCreate returning -1 makes Create return false, and the window stays hidden despite
  // WS_VISIBLE.
  EXPECT_FALSE(refused.Create("", WS_CHILD | WS_VISIBLE, CRect(0, 0, 5, 5), &parent, 1));
  EXPECT_FALSE(refused.isVisible());

  Recorder disabled;
  // WS_DISABLED is honoured, and without WS_VISIBLE the window stays hidden.
  disabled.Create("", WS_CHILD | WS_DISABLED, CRect(0, 0, 5, 5), &parent, 2);
  EXPECT_FALSE(disabled.IsWindowEnabled());
  EXPECT_FALSE(disabled.IsWindowVisible());
}

TEST(Wnd, DestroyReachesTheWindowBeforeItsChildren) {
  std::vector<std::string> log;
  auto parent = std::make_unique<Recorder>();
  parent->log = &log;
  parent->name = "parent";
  parent->Create("", 0, CRect(0, 0, 50, 50), nullptr, 0);
  auto* child = new Recorder(parent.get());  // owned by its parent widget
  child->log = &log;
  child->name = "child";
  child->Create("", WS_CHILD, CRect(0, 0, 5, 5), parent.get(), 7);
  log.clear();
  parent->DestroyWindow();
  // OnDestroy runs on the parent first, then on its child.
  EXPECT_EQ(log, (std::vector<std::string>{"parent:destroy", "child:destroy"}));
  // A window that is already destroyed gives FALSE.
  EXPECT_FALSE(parent->DestroyWindow());

  // Deleting a parent destroys its child windows while they are whole.
  log.clear();
  auto other = std::make_unique<Parent>();
  auto* orphan = new Recorder(other.get());
  orphan->log = &log;
  orphan->Create("", WS_CHILD, CRect(0, 0, 5, 5), other.get(), 8);
  log.clear();
  // Deleting the Parent deletes its Qt child, whose ~Recorder still reaches its own OnDestroy; "w"
  // is the default name.
  other.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"w:destroy"}));
}

TEST(Wnd, MouseEventsArriveWithFlagsAndClientPoints) {
  Recorder w;
  w.Create("", WS_VISIBLE, CRect(0, 0, 100, 80), nullptr, 0);
  w.own.clear();
  struct Step {
    std::function<void()> act;
    std::string handler;
    UINT flags;
    CPoint point;
  };
  // Each step is an input, the handler it must reach, and the expected flags and client point. A
  // release no longer carries the released button, and Shift and Control map to MK_SHIFT and
  // MK_CONTROL.
  const Step steps[] = {
      {[&] { QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 6)); }, "w:ldown", MK_LBUTTON, {5, 6}},
      {[&] { QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, QPoint(7, 8)); }, "w:lup", 0, {7, 8}},
      {[&] { QTest::mousePress(&w, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, QPoint(1, 2)); },
       "w:ldown", MK_LBUTTON | MK_SHIFT | MK_CONTROL, {1, 2}},
      {[&] { QTest::mouseRelease(&w, Qt::LeftButton, Qt::ControlModifier, QPoint(1, 2)); }, "w:lup", MK_CONTROL, {1, 2}},
      {[&] { QTest::mousePress(&w, Qt::RightButton, Qt::NoModifier, QPoint(9, 9)); }, "w:rdown", MK_RBUTTON, {9, 9}},
      {[&] { QTest::mouseRelease(&w, Qt::RightButton, Qt::NoModifier, QPoint(9, 9)); }, "w:rup", 0, {9, 9}},
      {[&] { QTest::mouseMove(&w, QPoint(40, 50)); }, "w:move", 0, {40, 50}},
  };
  for (const Step& s : steps) {
    s.act();
    ASSERT_FALSE(w.own.empty());
    EXPECT_EQ(w.own.back(), s.handler);
    EXPECT_EQ(w.lastFlags, s.flags) << s.handler;
    EXPECT_EQ(w.lastPoint, s.point) << s.handler;
  }
  // The second press of a double click arrives as the double click.
  w.own.clear();
  // QTest sends press, release, double click, release; the double click stands in for the second
  // press, so four entries are logged, not five.
  QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  QTest::mouseDClick(&w, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  EXPECT_EQ(w.lastFlags, static_cast<UINT>(MK_LBUTTON));
  QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  EXPECT_EQ(w.own, (std::vector<std::string>{"w:ldown", "w:lup", "w:ldbl", "w:lup"}));

  // A vertical angle delta of -120 with Shift held and no buttons pressed.
  QWheelEvent wheel(QPointF(10, 10), QPointF(w.mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&w, &wheel);
  EXPECT_EQ(w.own.back(), "w:wheel");
  EXPECT_EQ(w.lastDelta, -120);
  EXPECT_EQ(w.lastFlags, static_cast<UINT>(MK_SHIFT));
  const QPoint global = w.mapToGlobal(QPoint(10, 10));
  // Unlike the other mouse handlers, the wheel handler receives the point in screen coordinates.
  EXPECT_EQ(w.lastPoint, CPoint(global.x(), global.y()));
}

TEST(Wnd, CaptureAndCursor) {
  Recorder w;
  w.Create("", WS_VISIBLE, CRect(0, 0, 50, 50), nullptr, 0);
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  // SetCapture returns the window that held the capture before, null here.
  EXPECT_EQ(w.SetCapture(), nullptr);
  EXPECT_EQ(CWnd::GetCapture(), &w);
  ReleaseCapture();
  EXPECT_EQ(CWnd::GetCapture(), nullptr);

  w.setCross = true;
  // The mouse move is what triggers OnSetCursor.
  QTest::mouseMove(&w, QPoint(10, 10));
  EXPECT_EQ(w.cursor().shape(), Qt::CrossCursor);
  w.setCross = false;
  QTest::mouseMove(&w, QPoint(12, 10));
  EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
}

TEST(Wnd, PaintRunsOnlyWhenInvalidAndEraseIsOptional) {
  Recorder w;
  w.Create("", WS_VISIBLE, CRect(0, 0, 20, 10), nullptr, 0);
  // A new window starts invalid, so the first UpdateWindow paints; the second finds nothing to do.
  w.UpdateWindow();
  EXPECT_EQ(w.paints, 1);
  EXPECT_EQ(PixelToColorref(w.Surface().pixel(1, 1)), kRed);
  w.UpdateWindow();
  EXPECT_EQ(w.paints, 1);

  // Without erasing, what was painted before stays.
  w.paintAt = CPoint(3, 3);
  w.paintColor = kBlue;
  // FALSE asks for no erase, so the red pixel from the first paint survives.
  w.Invalidate(FALSE);
  w.UpdateWindow();
  EXPECT_EQ(w.paints, 2);
  EXPECT_EQ(PixelToColorref(w.Surface().pixel(1, 1)), kRed);
  EXPECT_EQ(PixelToColorref(w.Surface().pixel(3, 3)), kBlue);
  // With erasing it is gone.
  w.Invalidate();
  w.UpdateWindow();
  EXPECT_NE(PixelToColorref(w.Surface().pixel(1, 1)), kRed);
  EXPECT_EQ(PixelToColorref(w.Surface().pixel(3, 3)), kBlue);

  // Qt's own repaint of an unchanged window does not run OnPaint.
  w.repaint();
  EXPECT_EQ(w.paints, 3);
  // What the window shows on screen is its surface.
  const QImage shown = w.grab().toImage();
  EXPECT_EQ(PixelToColorref(shown.pixel(3, 3)), kBlue);
}

TEST(Wnd, ClientDcDrawsOnTheWindowAndReadsItBack) {
  Recorder w;
  w.Create("", WS_VISIBLE, CRect(0, 0, 20, 10), nullptr, 0);
  w.UpdateWindow();
  const int paints = w.paints;
  {
    // The client DC draws straight onto the surface without running OnPaint.
    CClientDC dc(&w);
    dc.FillSolidRect(CRect(5, 5, 8, 8), kBlue);
  }
  EXPECT_EQ(w.paints, paints);
  EXPECT_EQ(PixelToColorref(w.Surface().pixel(6, 6)), kBlue);

  // Saving the window's pixels into a memory bitmap.
  CClientDC dc(&w);
  CDC mem;
  mem.CreateCompatibleDC(&dc);
  CBitmap saved;
  saved.CreateCompatibleBitmap(&dc, 4, 4);
  CBitmap* old = mem.SelectObject(&saved);
  // Copies the 4x4 block starting at (4,4). The blue fill covers 5 to 7, so destination (2,2)
  // comes from source (6,6), which is blue, and (0,0) comes from (4,4), which is not.
  mem.BitBlt(0, 0, 4, 4, &dc, 4, 4, SRCCOPY);
  // The saved bitmap is put back out of the memory DC before its image is read.
  mem.SelectObject(old);
  EXPECT_EQ(PixelToColorref(saved.Image().pixel(2, 2)), kBlue);
  EXPECT_NE(PixelToColorref(saved.Image().pixel(0, 0)), kBlue);
}

TEST(Wnd, NotificationsReachTheNearestHostSynchronously) {
  Parent parent;
  // The notification skips this plain QWidget and reaches the Parent above it, the nearest CWnd.
  QWidget container(&parent);  // a plain widget between control and host
  Recorder control;
  control.Create("", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &container, 1001);

  ValueNotify record;
  record.hdr.code = 100;
  record.low = -80;
  record.high = -20;
  // SendNotify fills in the sender and its control ID before delivery and returns what the host
  // stored in result.
  EXPECT_EQ(control.SendNotify(&record.hdr), 42);
  EXPECT_EQ(record.hdr.hwndFrom, &control);
  EXPECT_EQ(record.hdr.idFrom, 1001u);
  EXPECT_EQ(parent.from, &control);
  EXPECT_EQ(parent.lastRecord.low, -80);
  EXPECT_EQ(parent.lastRecord.high, -20);

  // The command carries the control's ID (1001) and the code, logged here as 0.
  EXPECT_TRUE(control.SendCommand(BN_CLICKED));
  EXPECT_EQ(parent.seen, (std::vector<std::string>{"notify 1001 100", "command 1001 0"}));

  // Without a host nothing is delivered.
  Recorder alone;
  NMHDR hdr;
  // A window with no CWnd ancestor gets 0 and FALSE back.
  EXPECT_EQ(alone.SendNotify(&hdr), 0);
  EXPECT_FALSE(alone.SendCommand(BN_CLICKED));
}

TEST(Wnd, TimersFireUntilKilled) {
  Recorder w;
  w.Create("", 0, CRect(0, 0, 5, 5), nullptr, 0);
  // SetTimer returns the ID; setting the same ID again replaces the timer, so it does not fire
  // twice as often.
  EXPECT_EQ(w.SetTimer(7, 5), 7u);
  EXPECT_EQ(w.SetTimer(7, 5), 7u);  // replaces, does not add
  // Waits up to 5 s for two firings of the 5 ms timer.
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::count(w.own.begin(), w.own.end(), "w:timer 7") >= 2; }, 5000));
  EXPECT_TRUE(w.KillTimer(7));
  EXPECT_FALSE(w.KillTimer(7));
  w.own.clear();
  // 30 ms is six periods; none may fire once the timer is killed.
  QTest::qWait(30);
  EXPECT_TRUE(w.own.empty());
}

TEST(Wnd, HoverIsReportedOnceAfterTheMouseRests) {
  Recorder w;
  w.Create("", WS_VISIBLE, CRect(0, 0, 50, 50), nullptr, 0);
  QTest::mouseMove(&w, QPoint(20, 21));
  // Hover tracking with a 20 ms rest time; the move after it restarts the wait, so the report
  // carries (22,23).
  w.TrackMouseEvent(TME_HOVER, 20);
  QTest::mouseMove(&w, QPoint(22, 23));
  w.own.clear();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w.own.empty(); }, 5000));
  // Three more rest periods go by without a second report: tracking ends after one hover.
  QTest::qWait(60);  // and only once
  EXPECT_EQ(std::count(w.own.begin(), w.own.end(), "w:hover"), 1);
  EXPECT_EQ(w.lastPoint, CPoint(22, 23));
}

TEST(Wnd, WorkersChangeWindowsThroughTheGuiThread) {
  Parent parent;
  parent.resize(100, 100);
  parent.show();
  Recorder w;
  w.Create("before", WS_CHILD | WS_VISIBLE, CRect(0, 0, 20, 20), &parent, 5);
  w.UpdateWindow();
  const int paints = w.paints;
  // Every call here runs on the worker thread; the test expects them all to take effect on the GUI
  // thread.
  auto worker = AfxBeginThread([&]() -> UINT {
    w.SetWindowText("after");
    w.EnableWindow(FALSE);
    w.MoveWindow(10, 10, 30, 25);
    w.Invalidate();
    w.ShowWindow(SW_HIDE);
    return 0;
  });
  ASSERT_TRUE(worker->Join(5000));
  // The worker's changes are applied when the GUI thread processes its events, so the checks only
  // hold after this.
  QCoreApplication::processEvents();
  EXPECT_EQ(w.GetWindowText(), "after");
  EXPECT_FALSE(w.IsWindowEnabled());
  EXPECT_EQ(w.geometry(), QRect(10, 10, 30, 25));
  EXPECT_FALSE(w.IsWindowVisible());
  w.ShowWindow(SW_SHOW);
  w.UpdateWindow();
  // The Invalidate from the worker, together with showing the window again, leads to a fresh
  // OnPaint.
  EXPECT_GT(w.paints, paints);
}
