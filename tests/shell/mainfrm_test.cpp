/*
 * Checks the main frame built by the FrameTest fixture against fixed expectations: the menu bar
 * against the kMenu table, the shortcut and toolbar tables, the status bar panes, the View menu
 * toggles, the splash start, the laid-out window in a screenshot, and the busy indicator. Commands
 * are found through the fixture's Action, Enabled and Trigger by numeric id, so the menu, toolbar
 * and shortcut checks meet on the same QAction objects. Most tests show the frame and wait for it
 * to be exposed before reading any geometry or pixels. The splash test builds its own frame and
 * document and deletes the frame itself.
 */
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <set>

#include "platform/busyindicator.h"
#include "tests/shell/shellfixture.h"
#include "tests/support/testsupport.h"

namespace {

// One expected menu entry. The popup is matched by its exact title, including the & marker. An id
// of 0 stands for a separator, and its text is then ignored.
struct MenuRow {
  const char* popup;
  const char* text;  // "" for a separator
  UINT id;
};

// Every entry of the main menu, in order.
const MenuRow kMenu[] = {
    {"&File", "&New Project\tCtrl+N", 57600},
    {"&File", "&Open Existing Project \tCtrl+O", 57601},
    {"&File", "&Save Project\tCtrl+S", 57603},
    {"&File", "Save Project &As...", 57604},
    {"&File", "", 0},
    {"&File", "Save Graph Image...", 32798},
    {"&File", "Save &Table As...", 32808},
    {"&File", "", 0},
    {"&File", "&Print...\tCtrl+P", 57607},
    {"&File", "Print Pre&view", 57609},
    {"&File", "P&rint Setup...", 57606},
    {"&File", "", 0},
    {"&File", "Recent File", 57616},
    {"&File", "", 0},
    {"&File", "E&xit", 57665},
    {"&View", "&Toolbar", 59392},
    {"&View", "&Status Bar", 59393},
    {"&View", "", 0},
    {"&View", "Map Info...", 32813},
    {"Window", "Graph Window", 32810},
    {"Window", "Table Window", 32811},
    {"&Help", "&About Larkmoor...", 57664},
    {"&Help", "Help Using Larkmoor...", 32801},
};

// Returns the submenu of the first menu-bar action whose text equals title exactly, or null when
// no title matches.
QMenu* Popup(CMainFrame* frame, const QString& title) {
  for (QAction* a : frame->menuBar()->actions())
    if (a->text() == title) return a->menu();
  return nullptr;
}

}  // namespace

// The table is walked in order with a counter per popup, so each row is compared with the next
// action of its own popup. The third "&File" row, for example, is checked against actions()[2] of
// File.
TEST_F(FrameTest, MenuHasEveryItemInOrder) {
  std::vector<QString> popups;
  for (QAction* a : m_frame->menuBar()->actions()) popups.push_back(a->text());
  EXPECT_EQ(popups, (std::vector<QString>{"&File", "&View", "Window", "&Help"}));

  std::map<QString, int> next;
  for (const MenuRow& row : kMenu) {
    QMenu* menu = Popup(m_frame, row.popup);
    ASSERT_NE(menu, nullptr) << row.popup;
    // operator[] starts an unseen popup at 0, and the post-increment yields the index before
    // bumping the count.
    const int i = next[row.popup]++;
    ASSERT_LT(i, menu->actions().size()) << row.popup;
    QAction* a = menu->actions()[i];
    if (row.id == 0) {
      EXPECT_TRUE(a->isSeparator()) << row.popup << " item " << i;
    } else {
      EXPECT_EQ(a->text(), QString(row.text));
      EXPECT_EQ(a->data().toUInt(), row.id) << row.text;
      // This compares pointers, so the menu entry must be the very QAction the fixture finds for
      // the id, not an equal copy.
      EXPECT_EQ(a, Action(row.id)) << "menu and toolbar share one action per command";
    }
  }
  // Each key here came from a row whose popup was found, so Popup is not null. The equal counts
  // mean no popup holds actions beyond its rows in the table.
  for (auto& [popup, count] : next) EXPECT_EQ(Popup(m_frame, popup)->actions().size(), count) << popup.toStdString();
}

TEST_F(FrameTest, AcceleratorsReachTheirCommands) {
  struct Row {
    UINT id;
    std::vector<const char*> keys;
  };
  const Row rows[] = {
      {57600, {"Ctrl+N"}},         {57601, {"Ctrl+O"}},           {57603, {"Ctrl+S"}},
      {57607, {"Ctrl+P"}},         {57680, {"F6"}},               {57681, {"Shift+F6"}},
      {57643, {"Ctrl+Z", "Alt+Backspace"}}, {57635, {"Ctrl+X", "Shift+Del"}},
      {57634, {"Ctrl+C", "Ctrl+Ins"}},      {57637, {"Ctrl+V", "Shift+Ins"}},
  };
  for (const Row& r : rows) {
    QList<QKeySequence> expected;
    for (const char* k : r.keys) expected << QKeySequence(k);
    // QList equality is ordered: the action must have exactly these sequences, in this order, with
    // none extra.
    EXPECT_EQ(Action(r.id)->shortcuts(), expected) << r.id;
  }
  // Nothing handles the editing commands, so they stay disabled.
  for (UINT id : {57643u, 57635u, 57634u, 57637u}) EXPECT_FALSE(Enabled(id)) << id;
}

// The 24 ids hold 20 commands and 4 zeros marking separators, which is where the test's count of
// twenty comes from.
TEST_F(FrameTest, ToolbarHasTwentyButtonsWithArtworkAndTooltips) {
  const std::vector<UINT> order = {57600, 32774, 32816, 32812, 32794, 0,     57601, 57603,
                                   57607, 0,     32815, 32797, 32804, 32814, 0,     32775,
                                   32783, 32784, 32786, 32806, 0,     32791, 32803, 57664};
  const QList<QAction*> actions = m_frame->ToolBar()->actions();
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(order.size()));
  EXPECT_EQ(m_frame->ToolBar()->iconSize(), QSize(16, 15));
  std::set<qint64> pictures;
  for (size_t i = 0; i < order.size(); ++i) {
    QAction* a = actions[static_cast<qsizetype>(i)];
    if (order[i] == 0) {
      EXPECT_TRUE(a->isSeparator()) << i;
      continue;
    }
    EXPECT_EQ(a->data().toUInt(), order[i]);
    EXPECT_FALSE(a->toolTip().isEmpty()) << order[i];
    EXPECT_FALSE(a->statusTip().isEmpty()) << order[i];
    ASSERT_FALSE(a->icon().isNull()) << order[i];
    pictures.insert(a->icon().pixmap(16, 15).toImage().cacheKey());
    // The artwork is drawn: more than a blank square.
    QImage img = a->icon().pixmap(16, 15).toImage().convertToFormat(QImage::Format_ARGB32);
    // Three or more distinct colours in the 16 x 15 pixmap rules out an empty or flat-filled icon.
    std::set<QRgb> colours;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) colours.insert(img.pixel(x, y));
    EXPECT_GE(colours.size(), 3u) << order[i];
  }
  // Standard commands: prompt before the newline, tooltip after it; the
  // program's own prompts serve as both.
  EXPECT_EQ(Action(57600)->statusTip(), "Create a new document");
  EXPECT_EQ(Action(57600)->toolTip(), "New");
  EXPECT_EQ(Action(57664)->toolTip(), "About");
  EXPECT_EQ(Action(32774)->statusTip(), "Load the map of the measured area");
  EXPECT_EQ(Action(32806)->toolTip(), "Fit in the map/path");
}

TEST_F(FrameTest, StatusBarHasFivePanesAndThePositionPaneFollowsItsText) {
  EXPECT_EQ(m_frame->StatusPane(ID_SEPARATOR)->text(), "Ready");
  QLabel* position = m_frame->StatusPane(ID_INDICATOR_POSITION);
  ASSERT_NE(position, nullptr);
  EXPECT_EQ(position->text(), "Mouse Position");
  for (UINT id : {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL})
    EXPECT_NE(m_frame->StatusPane(id), nullptr);
  // Message pane first, then the indicators left to right.
  m_frame->resize(1000, 600);
  m_frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame));
  std::vector<int> x;
  // The indicators' x positions must be non-decreasing in this order. is_sorted accepts equal
  // neighbours, so ties still pass.
  for (UINT id : std::initializer_list<UINT>{ID_SEPARATOR, ID_INDICATOR_POSITION, ID_INDICATOR_CAPS, ID_INDICATOR_NUM,
                  ID_INDICATOR_SCRL})
    x.push_back(m_frame->StatusPane(id)->geometry().x());
  EXPECT_TRUE(std::is_sorted(x.begin(), x.end()));

  m_frame->SetMousePositionText("X: 1234.5 m  Y: 678.9 m");
  EXPECT_EQ(position->text(), "X: 1234.5 m  Y: 678.9 m");
  // The pane must be wide enough for its text's advance in its own font, and it shrinks to zero
  // width once the text is empty.
  const int wide = position->width();
  EXPECT_GE(wide, position->fontMetrics().horizontalAdvance(position->text()));
  m_frame->SetMousePositionText("");
  EXPECT_EQ(position->width(), 0);
}

TEST_F(FrameTest, StatusAndToolbarToggleFromTheViewMenu) {
  m_frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame));
  EXPECT_TRUE(Enabled(ID_VIEW_TOOLBAR));
  EXPECT_TRUE(Action(ID_VIEW_TOOLBAR)->isChecked());
  Trigger(ID_VIEW_TOOLBAR);
  EXPECT_TRUE(m_frame->ToolBar()->isHidden());
  // The toolbar hides as soon as the command runs, but its check mark is only expected to clear
  // after the idle update.
  m_frame->OnIdleUpdate();
  EXPECT_FALSE(Action(ID_VIEW_TOOLBAR)->isChecked());
  Trigger(ID_VIEW_STATUS_BAR);
  EXPECT_TRUE(m_frame->statusBar()->isHidden());
  // The second trigger brings the toolbar back. The status bar stays hidden, since its toggle is
  // triggered only once.
  Trigger(ID_VIEW_TOOLBAR);
  EXPECT_FALSE(m_frame->ToolBar()->isHidden());
}

// The splash must not hold up the program: it shows, the event loop runs on,
// and after its time the frame appears.
TEST(SplashStart, ShowsCentredForFourSecondsWithoutBlocking) {
  AfxSetResourceHandle(larkmoor::Resources());
  auto doc = std::make_unique<CPlenvarDoc>();
  // The frame is created with new and removed by the explicit delete at the end. The QPointer lets
  // it be read through .data() and would go null if the frame were destroyed earlier.
  QPointer<CMainFrame> frame = new CMainFrame;
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(frame->LoadFrame(IDR_MAINFRAME, doc.get(), RUNTIME_CLASS(CPlenvarView)));
  frame->InitialUpdateFrame();
  frame->ShowWhenReady();
  // Two seconds is half the 4000 ms splash interval checked below, so passing means creation did
  // not wait for the splash to end.
  EXPECT_LT(clock.elapsed(), 2000) << "creation waited for the splash";

  ASSERT_NE(frame->m_splash.m_hWnd, nullptr);
  EXPECT_TRUE(frame->m_splash.m_bShown);
  EXPECT_TRUE(frame->m_splash.m_hWnd->isVisible());
  EXPECT_EQ(frame->m_splash.m_hWnd->contentsRect().size(), QSize(217, 189));
  EXPECT_FALSE(frame->isVisible());
  EXPECT_EQ(frame->SplashTimer().interval(), 4000);
  // More than 2000 of the 4000 ms remaining shows the timer started during creation and has not
  // been restarted since.
  EXPECT_GT(frame->SplashTimer().remainingTime(), 2000);
  const QPoint splashCentre = frame->m_splash.m_hWnd->geometry().center();
  const QPoint frameCentre = frame->frameGeometry().center();
  // The two centres may differ by up to 6 pixels in x plus y combined.
  EXPECT_LE((splashCentre - frameCentre).manhattanLength(), 6);

  // The loop keeps serving events while the splash is up.
  bool served = false;
  // The zero-delay timer can only fire if events are processed, which qWait does. So served being
  // true proves the splash leaves the loop running.
  QTimer::singleShot(0, [&] { served = true; });
  QTest::qWait(50);
  EXPECT_TRUE(served);
  EXPECT_TRUE(frame->SplashActive());

  // Let the time run out quickly.
  frame->SplashTimer().setInterval(10);
  EXPECT_TRUE(testsupport::WaitFor([&] { return frame->isVisible(); }, 2000));
  EXPECT_FALSE(frame->m_splash.m_bShown);
  EXPECT_FALSE(frame->m_splash.m_hWnd->isVisible());
  delete frame.data();
}

// The main window at 1280 x 800: menu, then toolbar across the top, the
// control panel 237 pixels wide on the left, the map view filling the rest,
// the status bar along the bottom.
TEST_F(FrameTest, ScreenshotShowsThePartsWhereTheyBelong) {
  m_frame->resize(1280, 800);
  m_frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame));
  // The short wait lets pending paints and layout settle before the frame is rendered into the
  // image.
  QTest::qWait(20);
  const QImage shot = m_frame->grab().toImage();
  ASSERT_EQ(shot.size(), QSize(1280, 800));
  // Left in the working folder for a look by eye.
  shot.save(QDir::temp().filePath("larkmoor-main.png"));

  const QRect menu = m_frame->menuBar()->geometry();
  const QRect tools = m_frame->ToolBar()->geometry();
  const QRect status = m_frame->statusBar()->geometry();
  CControlView* panel = m_frame->m_pControlView;
  CPlenvarView* map = m_frame->m_pMainView;
  ASSERT_NE(map, nullptr);
  // The panel and the map are mapped into frame coordinates so they can be compared with the menu,
  // toolbar and status bar geometries.
  const QRect left(panel->mapTo(m_frame.data(), QPoint(0, 0)), panel->size());
  const QRect right(map->mapTo(m_frame.data(), QPoint(0, 0)), map->size());

  EXPECT_EQ(menu.top(), 0);
  EXPECT_GE(tools.top(), menu.bottom());
  EXPECT_LT(tools.top(), menu.bottom() + 8);
  EXPECT_EQ(tools.left(), 0);
  // The toolbar must be wider than twenty 16-pixel icons laid end to end.
  EXPECT_GT(tools.width(), 20 * 16);
  // QRect::bottom() is top + height - 1, so 799 means the status bar reaches the last row of the
  // 800-pixel window.
  EXPECT_EQ(status.bottom(), 799);
  EXPECT_EQ(status.width(), 1280);

  EXPECT_EQ(left.left(), 0);
  EXPECT_EQ(left.width(), 237);
  EXPECT_GT(left.top(), tools.bottom());
  EXPECT_LT(left.bottom(), status.top());
  EXPECT_GT(right.left(), left.right());
  // The map starts right of the panel, less than 12 pixels past its right edge, which leaves room
  // only for the splitter between them.
  EXPECT_LT(right.left(), left.right() + 12);
  EXPECT_EQ(right.right(), 1279);
  EXPECT_EQ(right.top(), left.top());
  EXPECT_EQ(right.height(), left.height());

  // The buttons are drawn in the picture: each button's square holds
  // several colours.
  for (QAction* a : m_frame->ToolBar()->actions()) {
    if (a->isSeparator()) continue;
    QWidget* button = m_frame->ToolBar()->widgetForAction(a);
    ASSERT_NE(button, nullptr);
    const QRect r(button->mapTo(m_frame.data(), QPoint(0, 0)), button->size());
    std::set<QRgb> colours;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) colours.insert(shot.pixel(x, y));
    // Four colours within a button's square means its artwork was painted there, not just
    // background.
    EXPECT_GE(colours.size(), 4u) << a->data().toUInt();
  }
}

// A step the user-interface thread works through itself (reopening a work
// space): the wait cursor and the step's text stand until it ends.
TEST_F(FrameTest, BusyStepShowsTheWaitCursorAndItsTextInTheStatusBar) {
  m_frame->show();
  QLabel* pane = m_frame->StatusPane(ID_SEPARATOR);
  ASSERT_NE(pane, nullptr);
  // This is the pane as it looks before the busy step, for comparison once the step ends.
  const QImage idle = pane->grab().toImage();
  {
    // The indicator is scoped, so leaving the block must remove the override cursor and restore
    // the pane, as the two checks after it require.
    platform::BusyIndicator busy("Opening the project...");
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(pane->text(), "Opening the project...");
    EXPECT_NE(pane->grab().toImage(), idle);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(pane->grab().toImage(), idle);
}
