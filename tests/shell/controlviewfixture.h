// A control panel on its own, over a document the test fills, shown and
// sized like the left pane of the main frame.
#pragma once

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/resources/resources.h"
#include "analyzer/shell/controlview.h"
#include "platform/resources.h"

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxSetResourceHandle(larkmoor::Resources());
    Build();
  }
  void TearDown() override { m_panel.reset(); }

  // A new panel over m_doc, as the splitter makes it.
  void Build(int height = 700) {
    m_panel.reset();
    m_panel = std::make_unique<CControlView>();
    m_panel->AttachDocument(&m_doc);
    ASSERT_TRUE(m_panel->Create("", WS_CHILD | WS_VISIBLE, CRect(0, 0, 237, height), nullptr, 0));
    m_panel->OnInitialUpdate();
    m_panel->resize(237, height);
    m_panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_panel.get()));
  }

  // One paint: the layout runs.
  void Layout() {
    m_panel->Invalidate(TRUE);
    m_panel->UpdateWindow();
  }

  // A channel with means local means and a 2 x 2 predicted grid.
  static CAPInfo Channel(double freq, const std::string& name, int means = 0, bool selected = false) {
    CAPInfo ap;
    ap.m_dFreq = freq;
    ap.m_strName = name;
    ap.m_nChannel = 1;
    ap.m_bSelected = selected ? 1 : 0;
    ap.m_crColor = RGB(200, 10, 10);
    ap.m_LocalMeans.resize(means);
    ap.m_Data.resize(3);
    ap.m_nGridRows = 2;
    ap.m_nGridCols = 2;
    ap.m_Grid = {-60, -70, -80, -90};
    return ap;
  }
  void AddChannel(const CAPInfo& ap) {
    m_doc.m_ApList.push_back(ap);
    // A copied channel leaves its grid behind.
    m_doc.m_ApList.back().m_Grid = ap.m_Grid;
    m_doc.m_ApFiles.emplace_back();
  }
  // The list changed: images and tree as the loaders refresh them.
  void Refresh() {
    m_panel->BuildChannelImages();
    m_panel->FillChannelTree();
  }

  // Height and width of "XXXXX" in a fresh device context, as the paint
  // measures them.
  static CSize TextCell() {
    QImage image(1, 1, QImage::Format_RGB32);
    CDC dc(&image);
    return dc.GetTextExtent("XXXXX");
  }
  static QRect Rect(const QWidget& w) { return w.geometry(); }

  HTREEITEM Item(int data) {
    CApTreeCtrl& tree = m_panel->m_treeChannels;
    HTREEITEM root = tree.GetRootItem();
    if (data < 0) return root;
    for (HTREEITEM c = tree.GetChildItem(root); c != nullptr; c = tree.GetNextSiblingItem(c))
      if (static_cast<int>(tree.GetItemData(c)) == data) return c;
    return nullptr;
  }
  // A real click on the item's check box or colour square.
  void ClickTree(HTREEITEM item, bool square, Qt::MouseButton button = Qt::LeftButton) {
    CApTreeCtrl& tree = m_panel->m_treeChannels;
    const CRect r = square ? tree.GetIconRect(item) : tree.GetStateIconRect(item);
    ASSERT_FALSE(r.IsRectEmpty());
    QWidget* viewport = tree.Tree()->viewport();
    const CPoint c = r.CenterPoint();
    QTest::mouseClick(viewport, button, Qt::NoModifier, viewport->mapFrom(&tree, QPoint(c.x, c.y)));
  }
  void Click(QWidget& w) {
    ASSERT_TRUE(w.isVisible());
    QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, QPoint(w.width() / 2, w.height() / 2));
  }

  CPlenvarDoc m_doc;
  std::unique_ptr<CControlView> m_panel;
};
