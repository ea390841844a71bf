// The tree of the control panel's channel list and of the data-file
// selection: a tree with check boxes and item images that reports three
// clicks to its parent, after the tree has done its own handling of them:
//   100  left button down on an item's check box (the box has toggled),
//   101  left button down on an item's image,
//   102  right button down on an item's image.
// Item layout, left to right: indent and expand button, check box, image,
// label. Item images come from an image list the caller owns; the tree
// reads them whenever it draws, so a replaced image shows at the next
// repaint.
#pragma once

#include <QTreeWidget>

#include <cstdint>
#include <string>

#include "analyzer/controls/imagelist.h"
#include "platform/wnd.h"

class QTreeWidgetItem;
using HTREEITEM = QTreeWidgetItem*;
using DWORD_PTR = uintptr_t;

// Tree styles.
enum : DWORD {
  TVS_HASBUTTONS = 0x0001,
  TVS_HASLINES = 0x0002,
  TVS_LINESATROOT = 0x0004,
  TVS_DISABLEDRAGDROP = 0x0010,
  TVS_SHOWSELALWAYS = 0x0020,
  TVS_CHECKBOXES = 0x0100,
};
// Hit-test flags.
enum : UINT {
  TVHT_NOWHERE = 0x0001,
  TVHT_ONITEMICON = 0x0002,
  TVHT_ONITEMLABEL = 0x0004,
  TVHT_ONITEMINDENT = 0x0008,
  TVHT_ONITEMBUTTON = 0x0010,
  TVHT_ONITEMRIGHT = 0x0020,
  TVHT_ONITEMSTATEICON = 0x0040,
  TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON,
};
// Expand codes.
enum : UINT { TVE_COLLAPSE = 0x1, TVE_EXPAND = 0x2, TVE_TOGGLE = 0x3 };
// Image lists of a tree.
enum : int { TVSIL_NORMAL = 0 };

inline HTREEITEM const TVI_ROOT = nullptr;
// Insertion places: after the last or before the first sibling.
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0xFFFE));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0xFFFF));

struct TreeClickNotify {
  NMHDR hdr;
  HTREEITEM item = nullptr;
};
enum : UINT { kTreeStateClick = 100, kTreeIconClick = 101, kTreeIconRightClick = 102 };

class CApTreeCtrl : public CWnd {
 public:
  CApTreeCtrl();
  ~CApTreeCtrl() override;

  BOOL Create(DWORD style, const CRect& rect, QWidget* parent, UINT id);

  // Items. Every item of a tree with TVS_CHECKBOXES has a check box.
  HTREEITEM InsertItem(const std::string& text, int image, int selectedImage,
                       HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
  HTREEITEM InsertItem(const std::string& text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
  BOOL DeleteItem(HTREEITEM item);
  BOOL DeleteAllItems();
  UINT GetCount() const;

  HTREEITEM GetRootItem() const;
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
  HTREEITEM GetChildItem(HTREEITEM item) const;
  HTREEITEM GetParentItem(HTREEITEM item) const;
  BOOL ItemHasChildren(HTREEITEM item) const;

  std::string GetItemText(HTREEITEM item) const;
  BOOL SetItemText(HTREEITEM item, const std::string& text);
  DWORD_PTR GetItemData(HTREEITEM item) const;
  BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
  BOOL GetCheck(HTREEITEM item) const;
  BOOL SetCheck(HTREEITEM item, BOOL check = TRUE);
  BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
  BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);

  BOOL Expand(HTREEITEM item, UINT code);
  // Expands every top-level item; deeper items keep their state.
  void ExpandAll();
  BOOL SelectItem(HTREEITEM item);
  HTREEITEM GetSelectedItem() const;

  // The tree keeps the pointer; the caller keeps the list alive.
  CImageList* SetImageList(CImageList* list, int which = TVSIL_NORMAL);
  CImageList* GetImageList(int which = TVSIL_NORMAL) const;
  COLORREF SetBkColor(COLORREF color);

  // The item on the row under point (client coordinates) and where on it.
  HTREEITEM HitTest(CPoint point, UINT* flags = nullptr) const;
  // Where an item's check box and image are drawn (client coordinates);
  // empty when the item is not shown or has none.
  CRect GetStateIconRect(HTREEITEM item) const;
  CRect GetIconRect(HTREEITEM item) const;

  // The Qt tree inside the window.
  QTreeWidget* Tree() const;

 protected:
  void OnSize(UINT type, int cx, int cy) override;
  // The tree's own handling has run; these report what was hit.
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnRButtonDown(UINT flags, CPoint point) override;

 private:
  class View;
  class Item;
  friend class View;

  void Report(UINT code, HTREEITEM item);
  // The check box toggled by a click or the space bar, then reported.
  void ToggleAndReport(HTREEITEM item);
  CRect PartRect(HTREEITEM item, int part) const;

  View* m_pTree = nullptr;  // a Qt child of this window
  CImageList* m_pImageList = nullptr;
  // The place among its siblings of the item GetNextSiblingItem last
  // returned.
  mutable int m_nextSiblingIndex = -1;
};
