/*
 * Tests CApTreeCtrl, a tree with check boxes and per-item images, by sending real mouse and key
 * events to its Qt viewport and reading what the recording Parent was told. The fixture builds a
 * root with three channel children. Each item carries its index as item data, the root carries -1,
 * and each shows an image from a five-entry list. A look callback runs inside each notification,
 * records the item, and returns that item's data and check state. The tests compare the report
 * codes and these snapshots with expected values, so they check when a box turns relative to its
 * report, not only the final state.
 */
#include "analyzer/controls/aptreectrl.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "tests/controls/controlsfixture.h"

using namespace controlstest;

namespace {

// TVS_CHECKBOXES gives every row a state icon; the tests find boxes through GetStateIconRect and
// assert that rect is not empty.
constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                         TVS_DISABLEDRAGDROP | TVS_CHECKBOXES;
// Distinct colours for the three channel images, so a single grabbed pixel tells which image was
// drawn; they sit at list indices 2 to 4.
constexpr COLORREF kChannel[] = {RGB(200, 0, 0), RGB(0, 150, 0), RGB(0, 0, 200)};

// A 16 x 16 square of one colour, and a mask that leaves its outer ring open.
void Square(CBitmap& image, CBitmap& mask, COLORREF colour) {
  image.Attach(Picture(16, 16, colour).Image());
  // The mask's outer ring is set to ones; the drawing test expects those pixels to show the list's
  // background and the inside to show the square's colour.
  mask.CreateBitmap(16, 16, 1, 1);
  QImage& m = mask.Image();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (x == 0 || y == 0 || x == 15 || y == 15) m.setPixel(x, y, 0xFFFFFFFFu);
}

// Each test gets a fresh parent, tree and image list, with the tree created as control 165 inside
// the recording parent.
class ApTreeCtrlTest : public ::testing::Test {
 protected:
  ApTreeCtrlTest() {
    // Id 165 is what every report must carry back; the rects the tests read are in the tree's own
    // coordinates, which ToViewport maps for mouse events.
    EXPECT_TRUE(tree.Create(kStyle, CRect(6, 6, 214, 206), &parent, 165));
    // 32-bit images with masks, starting empty and growing by one per Add.
    images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 1);
    // Masked pixels take this white, which the drawing test reads at the icon's top-left corner.
    images.SetBkColor(RGB(255, 255, 255));
    // Added in order, so index 0 is white for the root, index 1 goes to no fixture item, and 2 to
    // 4 are the channel colours.
    for (COLORREF c : {RGB(255, 255, 255), RGB(128, 128, 0), kChannel[0], kChannel[1], kChannel[2]}) {
      CBitmap image, mask;
      Square(image, mask, c);
      images.Add(&image, &mask);
    }
    tree.SetImageList(&images, TVSIL_NORMAL);
    root = tree.InsertItem("Survey Channels", 0, 0);
    // DWORD_PTR(-1) marks the root; the look callback casts it back through intptr_t, so it reads
    // as -1.0, as the root's image case expects.
    tree.SetItemData(root, DWORD_PTR(-1));
    for (int i = 0; i < 3; ++i) {
      // Channel i gets image i + 2, so channel 1 shows kChannel[1] at list index 3, the entry the
      // drawing test replaces.
      channel[i] = tree.InsertItem("Channel " + std::to_string(i), i + 2, i + 2, root);
      tree.SetItemData(channel[i], DWORD_PTR(i));
    }
    // Expanding lays out the channel rows, so their icon and box rects can be clicked.
    tree.ExpandAll();
    tree.SelectItem(root);
    // items gains one entry per notification, in the same order as parent.reports, so items[i]
    // belongs to reports[i].
    parent.look = [this](NMHDR* h) {
      // The header is read as a TreeClickNotify, so each notification this tree sends is taken to
      // carry an item.
      HTREEITEM item = reinterpret_cast<TreeClickNotify*>(h)->item;
      items.push_back(item);
      // Item data first, check state second: {1, 1} means channel 1, ticked.
      return std::vector<double>{double(intptr_t(tree.GetItemData(item))), double(tree.GetCheck(item))};
    };
  }

  QWidget* Viewport() { return tree.Tree()->viewport(); }
  QPoint ToViewport(CPoint p) { return Viewport()->mapFrom(&tree, QPoint(p.x, p.y)); }
  void ClickAt(CPoint p, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(Viewport(), button, Qt::NoModifier, ToViewport(p));
  }
  static CPoint Centre(const CRect& r) { return r.CenterPoint(); }
  // A point 12 pixels right of the image, at its vertical middle, lands on the label;
  // HitTestNamesThePartsOfARow checks it gives TVHT_ONITEMLABEL.
  CPoint OnLabel(HTREEITEM item) {
    const CRect icon = tree.GetIconRect(item);
    return CPoint(icon.right + 12, icon.CenterPoint().y);
  }
  // Only the codes, so a case can compare the whole sequence; empty means nothing was reported.
  std::vector<UINT> Codes() const {
    std::vector<UINT> codes;
    for (const Report& r : parent.reports) codes.push_back(r.code);
    return codes;
  }
  // Converted to RGB32 so PixelAt reads plain colours at the tree's own coordinates, the same ones
  // the rects use.
  QImage Grab() { return tree.grab().toImage().convertToFormat(QImage::Format_RGB32); }

  Parent parent;
  CApTreeCtrl tree;
  CImageList images;
  HTREEITEM root = nullptr;
  HTREEITEM channel[3] = {};
  std::vector<HTREEITEM> items;
};

// One click on a box gives exactly one code 100 from control 165, with the box already turned in
// the snapshot; a second click reports it back at 0.
TEST_F(ApTreeCtrlTest, ACheckBoxClickIsReportedOnceAfterTheBoxHasTurned) {
  ASSERT_FALSE(tree.GetStateIconRect(channel[1]).IsRectEmpty());
  ClickAt(Centre(tree.GetStateIconRect(channel[1])));
  ASSERT_EQ(parent.reports.size(), 1u);
  EXPECT_EQ(parent.reports[0].code, 100u);
  EXPECT_EQ(parent.reports[0].id, 165u);
  EXPECT_EQ(parent.reports[0].from, &tree);
  EXPECT_EQ(items[0], channel[1]);
  EXPECT_EQ(parent.reports[0].seen, (std::vector<double>{1, 1}));  // channel 1, already ticked
  EXPECT_TRUE(tree.GetCheck(channel[1]));  // the release does not turn it back

  ClickAt(Centre(tree.GetStateIconRect(channel[1])));
  ASSERT_EQ(parent.reports.size(), 2u);
  EXPECT_EQ(parent.reports[1].seen, (std::vector<double>{1, 0}));
  EXPECT_FALSE(tree.GetCheck(channel[1]));
}

// Walks over siblings, interleaved with walks elsewhere and with items
// put in and taken out between the steps, meet every sibling in order.
TEST_F(ApTreeCtrlTest, SiblingWalksFollowTheTreeAsItIsNow) {
  // A second top-level item gives the root's own sibling walk two entries.
  HTREEITEM second = tree.InsertItem("Second root", 0, 0);
  const auto texts = [this](HTREEITEM first) {
    std::string out;
    for (HTREEITEM c = first; c != nullptr; c = tree.GetNextSiblingItem(c))
      out += tree.GetItemText(c).substr(0, 1) + tree.GetItemText(c).back();
    return out;
  };
  EXPECT_EQ(texts(tree.GetChildItem(root)), "C0C1C2");
  EXPECT_EQ(texts(root), "SsSt");
  // The walk asks for channel 0's next after channel 1's: still channel 1.
  EXPECT_EQ(tree.GetNextSiblingItem(channel[1]), channel[2]);
  EXPECT_EQ(tree.GetNextSiblingItem(channel[0]), channel[1]);
  // Inserting at the front of the root's children must not change what follows channel 1.
  tree.InsertItem("Added first", 0, 0, root, TVI_FIRST);
  EXPECT_EQ(tree.GetNextSiblingItem(channel[1]), channel[2]);
  // Once channel 1 is deleted, channel 0's next sibling is channel 2.
  tree.DeleteItem(channel[1]);
  EXPECT_EQ(tree.GetNextSiblingItem(channel[0]), channel[2]);
  EXPECT_EQ(texts(tree.GetChildItem(root)), "AtC0C2");
  EXPECT_EQ(tree.GetNextSiblingItem(second), nullptr);
}

TEST_F(ApTreeCtrlTest, OnlyCheckBoxesAndImagesReport) {
  // Channel 0 starts ticked, so each case can check that no click, including a right click on its
  // box, turned it.
  tree.SetCheck(channel[0], TRUE);
  const CRect lastRow = tree.GetIconRect(channel[2]);
  const struct {
    const char* what;
    CPoint at;
    Qt::MouseButton button;
    std::vector<UINT> codes;
    double data;
  } cases[] = {
      {"left on a label", OnLabel(channel[0]), Qt::LeftButton, {}, 0},
      {"left below every item", CPoint(40, lastRow.bottom + 40), Qt::LeftButton, {}, 0},
      {"left on an image", Centre(tree.GetIconRect(channel[2])), Qt::LeftButton, {101}, 2},
      {"left on the root's image", Centre(tree.GetIconRect(root)), Qt::LeftButton, {101}, -1},
      {"right on an image", Centre(tree.GetIconRect(channel[2])), Qt::RightButton, {102}, 2},
      {"right on a check box", Centre(tree.GetStateIconRect(channel[0])), Qt::RightButton, {}, 0},
      {"right on a label", OnLabel(channel[0]), Qt::RightButton, {}, 0},
  };
  // Reports are cleared for each case, so Codes() sees only this click.
  for (const auto& c : cases) {
    parent.Clear();
    ClickAt(c.at, c.button);
    EXPECT_EQ(Codes(), c.codes) << c.what;
    // seen[0] is the item data: 2 for channel 2 and -1 for the root.
    if (!c.codes.empty()) {
      EXPECT_EQ(parent.reports[0].seen[0], c.data) << c.what;
    }
    EXPECT_TRUE(tree.GetCheck(channel[0])) << c.what;
  }
}

TEST_F(ApTreeCtrlTest, HitTestNamesThePartsOfARow) {
  UINT flags = 0;
  EXPECT_EQ(tree.HitTest(Centre(tree.GetStateIconRect(channel[0])), &flags), channel[0]);
  EXPECT_EQ(flags, UINT{TVHT_ONITEMSTATEICON});
  EXPECT_EQ(tree.HitTest(Centre(tree.GetIconRect(channel[0])), &flags), channel[0]);
  EXPECT_EQ(flags, UINT{TVHT_ONITEMICON});
  EXPECT_EQ(tree.HitTest(OnLabel(channel[0]), &flags), channel[0]);
  EXPECT_EQ(flags, UINT{TVHT_ONITEMLABEL});
  // A point low in the 200-pixel-high tree, past the last row, hits no item.
  EXPECT_EQ(tree.HitTest(CPoint(40, 190), &flags), nullptr);
  EXPECT_EQ(flags, UINT{TVHT_NOWHERE});
}

TEST_F(ApTreeCtrlTest, EveryTurnOfACheckBoxIsReported) {
  // Double clicks and the space bar turn boxes too; the parent, counting
  // the reports, always knows the state.
  const CPoint box = Centre(tree.GetStateIconRect(channel[2]));
  // A double click on the box may send several turns; every one must be reported with code 100 for
  // channel 2.
  QTest::mouseDClick(Viewport(), Qt::LeftButton, Qt::NoModifier, ToViewport(box));
  tree.Tree()->setFocus();
  tree.Tree()->setCurrentItem(channel[2]);
  QTest::keyClick(tree.Tree(), Qt::Key_Space);
  ASSERT_FALSE(parent.reports.empty());
  for (size_t i = 0; i < parent.reports.size(); ++i) {
    EXPECT_EQ(parent.reports[i].code, 100u);
    EXPECT_EQ(items[i], channel[2]);
  }
  // Each report is one turn starting from unticked, so an odd count leaves the box ticked: three
  // reports give 1.
  EXPECT_EQ(tree.GetCheck(channel[2]), BOOL(parent.reports.size() % 2));
  EXPECT_EQ(parent.reports.back().seen[1], double(tree.GetCheck(channel[2])));
}

TEST_F(ApTreeCtrlTest, ExpandAllOpensTheTopLevelOnly) {
  // An empty tree must come through ExpandAll without error and stay empty.
  CApTreeCtrl empty;
  ASSERT_TRUE(empty.Create(kStyle, CRect(0, 0, 100, 100), &parent, 166));
  empty.ExpandAll();
  EXPECT_EQ(empty.GetCount(), 0u);

  tree.DeleteAllItems();
  HTREEITEM first = tree.InsertItem("first");
  HTREEITEM inner = tree.InsertItem("inner", first);
  tree.InsertItem("leaf", inner);
  HTREEITEM second = tree.InsertItem("second");
  tree.InsertItem("child", second);
  tree.ExpandAll();
  EXPECT_TRUE(first->isExpanded());
  EXPECT_TRUE(second->isExpanded());
  // Only the top level opens; inner keeps its child folded.
  EXPECT_FALSE(inner->isExpanded());
  EXPECT_EQ(tree.GetRootItem(), first);
  EXPECT_EQ(tree.GetNextSiblingItem(first), second);
  EXPECT_EQ(tree.GetNextSiblingItem(second), nullptr);
}

// A channel's name is never cut: the tree scrolls sideways to show it
// whole, and its tool-tip gives it in full.
TEST_F(ApTreeCtrlTest, LongNamesAreShownWholeAndAsToolTips) {
  const std::string name = "2412.0000 MHz , Channel 1 - North mast, sector A (site 14, roof)";
  HTREEITEM item = tree.InsertItem(name, 2, 2, root);
  // Showing the parent and running the event loop lets the view lay out, so the header width and
  // scroll range include the new item.
  parent.show();
  QApplication::processEvents();
  QTreeWidget* view = tree.Tree();
  EXPECT_EQ(item->data(0, Qt::ToolTipRole).toString().toStdString(), name);
  const int textWidth = view->fontMetrics().horizontalAdvance(QString::fromStdString(name));
  // The column is at least as wide as the text alone, so the label is not cut.
  EXPECT_GE(view->header()->sectionSize(0), textWidth);
  // A positive maximum means the 208-pixel-wide tree can scroll sideways to reach the rest of the
  // name.
  EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
}

TEST_F(ApTreeCtrlTest, DrawsTheListsImagesAndTheCheckState) {
  const CRect icon = tree.GetIconRect(channel[1]);
  QImage shown = Grab();
  // The centre of channel 1's icon shows list index 3's colour.
  EXPECT_EQ(PixelAt(shown, icon.CenterPoint().x, icon.CenterPoint().y), kChannel[1]);
  // The open ring of the mask takes the list's background colour.
  EXPECT_EQ(PixelAt(shown, icon.left, icon.top), RGB(255, 255, 255));

  // A replaced image shows at the next repaint, without touching the item.
  CBitmap image, mask;
  Square(image, mask, RGB(255, 160, 0));
  // Only the list entry at index 3 changes; channel 1 keeps its image index.
  images.Replace(3, &image, &mask);
  // update asks for a repaint, and grab renders the widget at its current state.
  tree.Tree()->viewport()->update();
  shown = Grab();
  EXPECT_EQ(PixelAt(shown, icon.CenterPoint().x, icon.CenterPoint().y), RGB(255, 160, 0));

  // The check box is drawn where it is hit.
  const CRect box = tree.GetStateIconRect(channel[1]);
  // The box's pixels before the click, compared with those after it turns.
  const QImage before = shown.copy(box.left, box.top, box.Width(), box.Height());
  ClickAt(Centre(box));
  const QImage after = Grab().copy(box.left, box.top, box.Width(), box.Height());
  EXPECT_NE(before, after);
}

}  // namespace
