// What the control panel shows, read back from the screen: after each step
// the panel is left to the event loop (no extra layout calls) and the
// picture on the screen is checked: every child the layout places is drawn
// at its place, no two labels overlap, and the scroll bar shows exactly when
// the content is taller than the panel.
#include <QCoreApplication>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <set>

#include "analyzer/resources/resource.h"
#include "platform/modal.h"
#include "tests/shell/controlviewfixture.h"

namespace {

class PanelPaintTest : public PanelTest {
 protected:
  // Lets the event loop paint what is pending; lays nothing out itself.
  static void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  // What the screen shows of the panel: the window system's copy, not a
  // fresh rendering, so a child that was moved without being repainted
  // shows as what it left behind.
  QImage Screen() {
    Settle();
    QWindow* window = m_panel->windowHandle();
    EXPECT_NE(window, nullptr);
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  }

  // The share of the screen's pixels in the child's rectangle that match a
  // fresh rendering of the panel there (the child over the panel's own
  // drawing), or 0 when the fresh rendering shows only one colour: a child
  // drawn as blank background.
  double Drawn(const QImage& shot, QWidget* child) {
    const QRect r = child->geometry().intersected(m_panel->rect());
    const QImage fresh = m_panel->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
    std::set<QRgb> colours;
    int same = 0;
    for (int y = 0; y < r.height(); ++y)
      for (int x = 0; x < r.width(); ++x) {
        colours.insert(fresh.pixel(x, y));
        if (shot.pixel(r.topLeft() + QPoint(x, y)) == fresh.pixel(x, y)) ++same;
      }
    if (colours.size() < 2) return 0;
    return static_cast<double>(same) / (r.width() * r.height());
  }

  // Every placed child is drawn on the screen; the labels stand apart and
  // the bar is there exactly when the content overflows.
  void ExpectShown(const char* step) {
    const QImage shot = Screen();
    ASSERT_FALSE(shot.isNull());
    const PanelLayout& l = m_panel->CurrentLayout();
    for (QObject* o : m_panel->children()) {
      auto* child = qobject_cast<QWidget*>(o);
      if (child == nullptr || child == m_panel->VerticalScrollBar() || child->isWindow()) continue;
      const QRect placed = l.Rect(child);
      EXPECT_EQ(child->isVisible(), !placed.isEmpty()) << step << " " << child->metaObject()->className();
      if (placed.isEmpty() || !placed.intersects(m_panel->rect())) continue;
      EXPECT_EQ(child->geometry(), placed) << step;
      EXPECT_GE(Drawn(shot, child), 0.9) << step << " " << child->metaObject()->className() << " at "
                                         << placed.x() << "," << placed.y();
    }
    for (size_t i = 0; i < l.texts.size(); ++i)
      for (size_t j = i + 1; j < l.texts.size(); ++j) {
        const CRect& a = l.texts[i].rect;
        const CRect& b = l.texts[j].rect;
        const bool overlap = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        EXPECT_FALSE(overlap)
            << step << ": \"" << l.texts[i].text << "\" over \"" << l.texts[j].text << "\"";
      }
    const bool overflow = m_panel->m_nContentHeight > m_panel->GetClientRect().Height();
    EXPECT_EQ(m_panel->VerticalScrollBar()->isVisible(), overflow) << step;
    EXPECT_EQ(m_panel->m_bVScrollShown != FALSE, overflow) << step;
  }

  // Paints of the panel itself while fn runs and the loop settles.
  int PaintsDuring(const std::function<void()>& fn) {
    struct Counter : QObject {
      int paints = 0;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
      }
    } counter;
    Settle();
    m_panel->installEventFilter(&counter);
    fn();
    Settle();
    m_panel->removeEventFilter(&counter);
    return counter.paints;
  }

  void Channels(int n, int selected) {
    for (int i = 0; i < n; ++i) AddChannel(Channel(2412 + 5 * i, "C" + std::to_string(i), 90, i == selected));
    Refresh();
  }
};

}  // namespace

// Through the phases, each shown by the real controls: a load, a tick in
// the tree, processing, the sections, a coverage run of each metric.
TEST_F(PanelPaintTest, EveryPhaseShowsEachControlWhereItIsPlaced) {
  ExpectShown("empty");

  m_doc.m_bDataLoaded = TRUE;
  Channels(3, -1);
  m_panel->Invalidate(TRUE);
  ExpectShown("clustering");
  // A tick opens the station inputs; Input, Merge and Done move down and
  // are drawn where they went.
  ClickTree(Item(1), false);
  EXPECT_EQ(m_panel->m_nSelectedAp, 1);
  ExpectShown("clustering, channel ticked");
  EXPECT_TRUE(m_panel->m_editBsName.isVisible());

  m_doc.m_bDataLoaded = FALSE;
  m_doc.m_bProcessed = TRUE;
  m_doc.UpdateAllViews();
  ExpectShown("processed");
  for (CImageTextButton* section : {&m_panel->m_btnViewOptions, &m_panel->m_btnChannels, &m_panel->m_btnReliability}) {
    Click(*section);
    ExpectShown(section->GetText().c_str());
  }

  m_doc.m_bCoverageValid = TRUE;
  for (int metric : {1, 2, 3}) {
    m_doc.m_nGraphType = metric;
    m_doc.UpdateAllViews();
    ExpectShown(("coverage, metric " + std::to_string(metric)).c_str());
    EXPECT_TRUE(m_panel->m_rngContour.isVisible());
  }

  // Back to the empty phase: nothing left over.
  m_doc.m_bProcessed = m_doc.m_bCoverageValid = FALSE;
  m_panel->m_bViewOptionsOpen = m_panel->m_bChannelsOpen = m_panel->m_bReliabilityOpen = FALSE;
  m_doc.UpdateAllViews();
  ExpectShown("empty again");
  EXPECT_FALSE(m_panel->m_btnDone.isVisible());
}

// The contour caption replaces the plain "Contour" label rather than being
// drawn over it, and the screen shows it as one readable line.
TEST_F(PanelPaintTest, ContourCaptionIsTheOnlyTextAtItsPlace) {
  m_doc.m_bProcessed = m_doc.m_bCoverageValid = TRUE;
  m_panel->m_bChannelsOpen = TRUE;
  struct Case {
    int metric;
    const char* caption;
  } cases[] = {{1, "Draw Signal Power Contour (dBm)"},
               {2, "Draw SNR Contour (dB)"},
               {3, "Draw Contour for Overlay BSs"},
               {0, "Contour"}};
  for (const Case& c : cases) {
    m_doc.m_nGraphType = c.metric;
    m_panel->Invalidate(TRUE);
    const QImage shot = Screen();
    const PanelLayout& l = m_panel->CurrentLayout();
    const QRect contour = l.Rect(&m_panel->m_rngContour);
    ASSERT_FALSE(contour.isEmpty());
    std::vector<const PanelLayout::Text*> above;
    for (const PanelLayout::Text& t : l.texts)
      if (t.rect.bottom <= contour.top() && t.rect.bottom > contour.top() - 25) above.push_back(&t);
    ASSERT_EQ(above.size(), 1u) << c.metric;
    EXPECT_EQ(above[0]->text, c.caption);
    // Drawn as a caption alone: the same pixels as the text on its own.
    QImage alone(shot.size(), QImage::Format_RGB32);
    alone.fill(Qt::white);
    {
      CDC dc(&alone);
      dc.SelectObject(&m_panel->m_fontLabel);
      dc.SetTextColor(RGB(20, 20, 200));
      dc.SetBkMode(TRANSPARENT);
      dc.TextOut(above[0]->rect.left, above[0]->rect.top, c.caption);
    }
    const QRect r(above[0]->rect.left, above[0]->rect.top, above[0]->rect.Width(), above[0]->rect.Height());
    EXPECT_EQ(shot.copy(r), alone.copy(r)) << c.caption;
  }
}

// Scrolling by arrow, page and thumb, and a section that opens past the
// bottom: the bar follows at once, every control is drawn at its new
// place, and one step repaints the panel once.
TEST_F(PanelPaintTest, ScrollingRedrawsEverythingAndTheBarFollowsAtOnce) {
  Build(300);
  m_doc.m_bProcessed = TRUE;
  Channels(3, 0);
  m_doc.UpdateAllViews();
  ExpectShown("closed sections fit");
  EXPECT_FALSE(m_panel->VerticalScrollBar()->isVisible());

  // Opening a section past the bottom shows the bar in the same turn.
  Click(m_panel->m_btnChannels);
  EXPECT_TRUE(m_panel->VerticalScrollBar()->isVisible());
  EXPECT_TRUE(m_panel->m_bVScrollShown);
  ExpectShown("channels open");
  Click(m_panel->m_btnReliability);
  ExpectShown("reliability open");

  QScrollBar* bar = m_panel->VerticalScrollBar();
  // Computing a layout moves nothing: a tall client would need no bar.
  const QRect plot = m_panel->m_btnPlot.geometry();
  const PanelLayout probe = m_panel->ComputeLayout(CSize(237, 5000), -100);
  EXPECT_FALSE(probe.vScroll);
  EXPECT_EQ(probe.scrollOffsetY, 0);
  EXPECT_EQ(m_panel->m_btnPlot.geometry(), plot);
  EXPECT_TRUE(bar->isVisible());

  const int before = m_panel->m_btnPlot.y();
  int paints = PaintsDuring([&] {
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, bar->height() - 3));
  });
  EXPECT_LT(m_panel->m_btnPlot.y(), before);
  EXPECT_GE(paints, 1);
  EXPECT_LE(paints, 2) << "one scroll step repaints the panel once";
  ExpectShown("line down");

  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, bar->height() * 3 / 4));
  ExpectShown("page down");
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  ExpectShown("bottom");
  EXPECT_EQ(m_panel->m_nScrollOffsetY, m_panel->GetClientRect().Height() - m_panel->m_nContentHeight);
  // The thumb dragged back to the top.
  bar->setSliderDown(true);
  bar->setSliderPosition(0);
  bar->setSliderDown(false);
  ExpectShown("thumb to the top");
  EXPECT_EQ(m_panel->m_nScrollOffsetY, 0);

  // The panel made tall enough: no bar, no offset.
  m_panel->resize(237, 2000);
  ExpectShown("tall panel");
  EXPECT_FALSE(bar->isVisible());
}

// The dot-size button's face shows the size in use, in its own artwork.
TEST_F(PanelPaintTest, DotSizeButtonShowsTheChosenSize) {
  m_doc.m_bProcessed = TRUE;
  m_panel->m_bViewOptionsOpen = TRUE;
  m_doc.UpdateAllViews();
  const UINT faces[] = {IDB_DOT_SIZE_2, IDB_DOT_SIZE_3, IDB_DOT_SIZE};
  std::vector<QImage> seen;
  for (UINT face : faces) {
    const QImage artwork = AfxGetResourceHandle()->Bitmap(face);
    ASSERT_FALSE(artwork.isNull()) << face;
    Click(m_panel->m_btnDotSize);
    QTest::mouseMove(m_panel.get(), QPoint(1, 1));
    const QImage shot = Screen();
    const QRect r = m_panel->m_btnDotSize.geometry();
    const QImage shown = shot.copy(r);
    const QImage want = artwork.convertToFormat(QImage::Format_RGB32).scaled(r.size());
    int same = 0;
    for (int y = 0; y < r.height(); ++y)
      for (int x = 0; x < r.width(); ++x) same += shown.pixel(x, y) == want.pixel(x, y);
    EXPECT_GE(same, r.width() * r.height() * 9 / 10) << face;
    for (const QImage& other : seen) EXPECT_NE(shown, other);
    seen.push_back(shown);
  }
  EXPECT_EQ(m_doc.m_nDotSize, 1);
}
