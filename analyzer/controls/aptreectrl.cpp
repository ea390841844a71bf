/*
 * Puts a Qt tree widget inside a window and drives it through item handles, with check boxes, item
 * images and click notifications. Each item keeps its data word and two image indices in user
 * roles of column 0. It draws its picture from the owner's image list whenever the view asks for
 * decoration. Presses on the inner view run Qt's handling, toggle a hit check box, then call the
 * owner's button handlers, which hit-test again and notify the parent.
 */
#include "analyzer/controls/aptreectrl.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace {

// Extra roles in column 0: the caller's data word, the image index and the image index used while
// the item is selected.
constexpr int kDataRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kSelectedImageRole = Qt::UserRole + 2;

enum Part { kCheckPart, kIconPart, kTextPart };

bool IsMouseButtonEvent(const QEvent* event) {
  const QEvent::Type t = event->type();
  return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease ||
         t == QEvent::MouseButtonDblClick;
}

// Qt buttons and modifiers held during the event, as MK_ flags for the owner's handlers.
UINT MouseFlags(const QMouseEvent* event) {
  UINT flags = 0;
  if (event->buttons() & Qt::LeftButton) flags |= MK_LBUTTON;
  if (event->buttons() & Qt::RightButton) flags |= MK_RBUTTON;
  if (event->buttons() & Qt::MiddleButton) flags |= MK_MBUTTON;
  if (event->modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (event->modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
  return flags;
}

// The check box is toggled by the tree itself when the button goes down, so
// that the parent sees the new state in its notification handler; the
// delegate's own toggling on release is switched off.
class Delegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  using QStyledItemDelegate::initStyleOption;

  // Button events on the check box are swallowed here, which keeps Qt's delegate from toggling the
  // box on release; the view toggles it on press instead.
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    // The space bar is handled by the view, which also reports it.
    if (event->type() == QEvent::KeyPress) return false;
    if (IsMouseButtonEvent(event) && OnCheckBox(static_cast<QMouseEvent*>(event)->position().toPoint(), option, index))
      return true;
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }

 private:
  bool OnCheckBox(QPoint point, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // Items without check state data, or an option with no widget to take a style from, have no
    // box to hit.
    if (!(opt.features & QStyleOptionViewItem::HasCheckIndicator) || option.widget == nullptr) return false;
    const QWidget* widget = option.widget;
    return widget->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget).contains(point);
  }
};

}  // namespace

// Items draw their image from the tree's image list at paint time.
class CApTreeCtrl::Item : public QTreeWidgetItem {
 public:
  explicit Item(const CApTreeCtrl* owner) : m_owner(owner) {}

  QVariant data(int column, int role) const override {
    // A channel's name and number can be longer than any panel is wide.
    if (role == Qt::ToolTipRole && column == 0) return QTreeWidgetItem::data(0, Qt::DisplayRole);
    // Only column 0's decoration is replaced; every other role and column reads the stored data.
    if (role != Qt::DecorationRole || column != 0) return QTreeWidgetItem::data(column, role);
    const CImageList* list = m_owner->m_pImageList;
    // No list, or an empty image at that index, gives no decoration, so the item's option lacks
    // HasDecoration and GetIconRect is empty.
    if (list == nullptr) return {};
    // The index is read at each paint, so a selected item shows its selected image at the next
    // repaint.
    const int index = QTreeWidgetItem::data(0, isSelected() ? kSelectedImageRole : kImageRole).toInt();
    const QImage image = list->Image(index);
    if (image.isNull()) return {};
    return QPixmap::fromImage(image);
  }

 private:
  const CApTreeCtrl* m_owner;
};

class CApTreeCtrl::View : public QTreeWidget {
 public:
  View(CApTreeCtrl* owner) : QTreeWidget(owner), m_owner(owner), m_delegate(this) {
    setHeaderHidden(true);
    setColumnCount(1);
    // Names are shown whole: the column is as wide as its longest name and
    // the tree scrolls sideways where the panel is narrower.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setTextElideMode(Qt::ElideNone);
    setItemDelegate(&m_delegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setAcceptDrops(false);
  }

  // The option the view paints the item with: the view's defaults, the item's rectangle in
  // viewport coordinates, then the item's data through the delegate; PartRect measures on it.
  QStyleOptionViewItem OptionFor(const QModelIndex& index) const {
    QStyleOptionViewItem opt;
    const_cast<View*>(this)->initViewItemOption(&opt);
    opt.rect = visualRect(index);
    m_delegate.initStyleOption(&opt, index);
    return opt;
  }
  QModelIndex IndexOf(QTreeWidgetItem* item) const { return indexFromItem(item); }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // Qt's own press handling runs first; the box is toggled after it and only then is the owner
    // told, so the notification sees the toggled state.
    QTreeWidget::mousePressEvent(event);
    const CPoint point = OwnerPoint(event);
    if (event->button() == Qt::LeftButton) {
      UINT flags = 0;
      HTREEITEM item = m_owner->HitTest(point, &flags);
      if ((flags & TVHT_ONITEMSTATEICON) && item != nullptr) Toggle(item);
      m_owner->OnLButtonDown(MouseFlags(event), point);
    } else if (event->button() == Qt::RightButton) {
      m_owner->OnRButtonDown(MouseFlags(event), point);
    }
  }

  void mouseDoubleClickEvent(QMouseEvent* event) override {
    // Two quick clicks on a check box turn it over twice, and the parent
    // hears of both.
    UINT flags = 0;
    HTREEITEM item = m_owner->HitTest(OwnerPoint(event), &flags);
    // Qt delivers the second press of a quick pair as a double click, so without this the box
    // would turn over only once; Qt's own double-click handling is skipped here.
    if (event->button() == Qt::LeftButton && (flags & TVHT_ONITEMSTATEICON) && item != nullptr) {
      m_owner->ToggleAndReport(item);
      return;
    }
    QTreeWidget::mouseDoubleClickEvent(event);
  }

  void keyPressEvent(QKeyEvent* event) override {
    // Only an item with check state data toggles; elsewhere, and in trees without check boxes, the
    // key goes to Qt.
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) && currentItem() != nullptr &&
        currentItem()->data(0, Qt::CheckStateRole).isValid()) {
      m_owner->ToggleAndReport(currentItem());
      return;
    }
    QTreeWidget::keyPressEvent(event);
  }

 private:
  friend class CApTreeCtrl;
  static void Toggle(HTREEITEM item) {
    // Two states only, as InsertItem removes the user tristate flag.
    item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  }
  CPoint OwnerPoint(const QMouseEvent* event) const {
    const QPoint p = viewport()->mapTo(m_owner, event->position().toPoint());
    return CPoint(p.x(), p.y());
  }

  CApTreeCtrl* m_owner;
  mutable Delegate m_delegate;
};

CApTreeCtrl::CApTreeCtrl() : m_pTree(new View(this)) {}

CApTreeCtrl::~CApTreeCtrl() { DestroyWindow(); }

QTreeWidget* CApTreeCtrl::Tree() const { return m_pTree; }

BOOL CApTreeCtrl::Create(DWORD style, const CRect& rect, QWidget* parent, UINT id) {
  // Either style decorates the top-level items; TVS_HASLINES alone does not.
  m_pTree->setRootIsDecorated((style & (TVS_LINESATROOT | TVS_HASBUTTONS)) != 0);
  return CWnd::Create("", style, rect, parent, id);
}

void CApTreeCtrl::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  m_pTree->setGeometry(0, 0, cx, cy);
}

// ---- items ----

HTREEITEM CApTreeCtrl::InsertItem(const std::string& text, int image, int selectedImage, HTREEITEM parent,
                                  HTREEITEM after) {
  // Made with this tree as owner so the item draws from this tree's image list.
  auto* item = new Item(this);
  item->setText(0, QString::fromStdString(text));
  item->setData(0, kDataRole, QVariant::fromValue<qulonglong>(0));
  item->setData(0, kImageRole, image);
  item->setData(0, kSelectedImageRole, selectedImage);
  // Without the user tristate flag, clicks switch only between checked and unchecked.
  item->setFlags(item->flags() & ~Qt::ItemIsUserTristate);
  // The style is read now: an item made before TVS_CHECKBOXES was set keeps no box.
  if (GetStyle() & TVS_CHECKBOXES) item->setCheckState(0, Qt::Unchecked);

  const auto count = [&] { return parent ? parent->childCount() : m_pTree->topLevelItemCount(); };
  const auto indexOf = [&](HTREEITEM sibling) {
    return parent ? parent->indexOfChild(sibling) : m_pTree->indexOfTopLevelItem(sibling);
  };
  // Default is last. TVI_FIRST puts the item first; a sibling under parent puts it right after
  // that sibling; TVI_LAST, null or a non-sibling put it last. With A, B, C and after = B, at = 1
  // + 1 = 2, between B and C.
  int at = count();
  if (after == TVI_FIRST) at = 0;
  else if (after != TVI_LAST && after != nullptr && indexOf(after) >= 0) at = indexOf(after) + 1;
  if (parent) parent->insertChild(at, item);
  else m_pTree->insertTopLevelItem(at, item);
  return item;
}

HTREEITEM CApTreeCtrl::InsertItem(const std::string& text, HTREEITEM parent, HTREEITEM after) {
  return InsertItem(text, 0, 0, parent, after);
}

BOOL CApTreeCtrl::DeleteItem(HTREEITEM item) {
  if (item == nullptr) return FALSE;
  // Deleting a Qt tree item takes it out of its tree and deletes its children with it.
  delete item;
  return TRUE;
}

BOOL CApTreeCtrl::DeleteAllItems() {
  m_pTree->clear();
  return TRUE;
}

UINT CApTreeCtrl::GetCount() const {
  UINT n = 0;
  for (QTreeWidgetItemIterator it(m_pTree); *it; ++it) ++n;
  return n;
}

HTREEITEM CApTreeCtrl::GetRootItem() const { return m_pTree->topLevelItem(0); }

HTREEITEM CApTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
  if (item == nullptr) return nullptr;
  HTREEITEM parent = item->parent();
  const auto at = [&](int index) { return parent ? parent->child(index) : m_pTree->topLevelItem(index); };
  // Finding an item's place searches its siblings one by one, so a walk
  // over them would grow with their square: the place of the sibling last
  // handed out is kept, as a walk asks for the one after it next.
  int index = m_nextSiblingIndex;
  // Walking A, B, C: for A the cache is -1, so A is searched (0), the cache becomes 1 and B is
  // returned; for B at(1) is B, so no search; for C at(3) is null, ending the walk. A cache that
  // does not match falls back to the search.
  if (index < 0 || at(index) != item) index = parent ? parent->indexOfChild(item) : m_pTree->indexOfTopLevelItem(item);
  m_nextSiblingIndex = index + 1;
  return at(index + 1);
}

HTREEITEM CApTreeCtrl::GetChildItem(HTREEITEM item) const {
  return item == nullptr ? nullptr : item->child(0);
}

HTREEITEM CApTreeCtrl::GetParentItem(HTREEITEM item) const {
  return item == nullptr ? nullptr : item->parent();
}

BOOL CApTreeCtrl::ItemHasChildren(HTREEITEM item) const {
  return item != nullptr && item->childCount() > 0;
}

std::string CApTreeCtrl::GetItemText(HTREEITEM item) const {
  return item == nullptr ? std::string() : item->text(0).toStdString();
}

BOOL CApTreeCtrl::SetItemText(HTREEITEM item, const std::string& text) {
  if (item == nullptr) return FALSE;
  item->setText(0, QString::fromStdString(text));
  return TRUE;
}

DWORD_PTR CApTreeCtrl::GetItemData(HTREEITEM item) const {
  return item == nullptr ? 0 : static_cast<DWORD_PTR>(item->data(0, kDataRole).toULongLong());
}

BOOL CApTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
  if (item == nullptr) return FALSE;
  item->setData(0, kDataRole, QVariant::fromValue<qulonglong>(data));
  return TRUE;
}

BOOL CApTreeCtrl::GetCheck(HTREEITEM item) const {
  // An item without a check box reads as unchecked.
  return item != nullptr && item->checkState(0) == Qt::Checked ? TRUE : FALSE;
}

BOOL CApTreeCtrl::SetCheck(HTREEITEM item, BOOL check) {
  // Refused on a tree without TVS_CHECKBOXES, so no box is added to an item that had none.
  if (item == nullptr || !(GetStyle() & TVS_CHECKBOXES)) return FALSE;
  item->setCheckState(0, check ? Qt::Checked : Qt::Unchecked);
  return TRUE;
}

BOOL CApTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
  if (item == nullptr) return FALSE;
  image = item->data(0, kImageRole).toInt();
  selectedImage = item->data(0, kSelectedImageRole).toInt();
  return TRUE;
}

BOOL CApTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
  if (item == nullptr) return FALSE;
  item->setData(0, kImageRole, image);
  item->setData(0, kSelectedImageRole, selectedImage);
  return TRUE;
}

BOOL CApTreeCtrl::Expand(HTREEITEM item, UINT code) {
  if (item == nullptr) return FALSE;
  // Any other code returns FALSE and leaves the item as it was.
  switch (code) {
    case TVE_EXPAND: item->setExpanded(true); break;
    case TVE_COLLAPSE: item->setExpanded(false); break;
    case TVE_TOGGLE: item->setExpanded(!item->isExpanded()); break;
    default: return FALSE;
  }
  return TRUE;
}

void CApTreeCtrl::ExpandAll() {
  for (HTREEITEM item = GetRootItem(); item != nullptr; item = GetNextSiblingItem(item))
    Expand(item, TVE_EXPAND);
}

BOOL CApTreeCtrl::SelectItem(HTREEITEM item) {
  // Null clears both selection and current item, so GetSelectedItem then returns null.
  if (item == nullptr) {
    m_pTree->clearSelection();
    m_pTree->setCurrentItem(nullptr);
    return TRUE;
  }
  m_pTree->setCurrentItem(item);
  return TRUE;
}

HTREEITEM CApTreeCtrl::GetSelectedItem() const {
  const QList<QTreeWidgetItem*> selected = m_pTree->selectedItems();
  return selected.isEmpty() ? nullptr : selected.front();
}

CImageList* CApTreeCtrl::SetImageList(CImageList* list, int which) {
  if (which != TVSIL_NORMAL) return nullptr;
  CImageList* previous = m_pImageList;
  m_pImageList = list;
  // The view's icon size follows the list's image size; a null list or one without a handle leaves
  // the size as it was.
  if (list != nullptr && list->GetSafeHandle()) {
    const CSize size = list->GetImageSize();
    m_pTree->setIconSize(QSize(size.cx, size.cy));
  }
  // Items read the list at paint time, so a repaint is enough to show the new pictures.
  m_pTree->viewport()->update();
  return previous;
}

CImageList* CApTreeCtrl::GetImageList(int which) const {
  return which == TVSIL_NORMAL ? m_pImageList : nullptr;
}

COLORREF CApTreeCtrl::SetBkColor(COLORREF color) {
  QPalette palette = m_pTree->palette();
  const COLORREF previous = FromQColor(palette.color(QPalette::Base));
  palette.setColor(QPalette::Base, ToQColor(color));
  m_pTree->setPalette(palette);
  return previous;
}

// ---- hit testing ----

CRect CApTreeCtrl::PartRect(HTREEITEM item, int part) const {
  if (item == nullptr) return {};
  const QModelIndex index = m_pTree->IndexOf(item);
  if (!index.isValid()) return {};
  const QStyleOptionViewItem opt = m_pTree->OptionFor(index);
  // An item under a collapsed parent has an empty rectangle and so no parts.
  if (opt.rect.isEmpty()) return {};
  QRect r;
  switch (part) {
    case kCheckPart:
      // The features come from the item's data: no check state data gives no box, no decoration
      // gives no image rectangle.
      if (!(opt.features & QStyleOptionViewItem::HasCheckIndicator)) return {};
      r = m_pTree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, m_pTree);
      break;
    case kIconPart:
      if (!(opt.features & QStyleOptionViewItem::HasDecoration)) return {};
      r = m_pTree->style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, m_pTree);
      break;
    default:
      r = m_pTree->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, m_pTree);
      break;
  }
  r = r.intersected(opt.rect);
  if (r.isEmpty()) return {};
  // From viewport to window coordinates, keeping the size; with the viewport at (1, 1) a 16 by 16
  // box at (20, 4) becomes CRect(21, 5, 37, 21).
  const QPoint topLeft = m_pTree->viewport()->mapTo(this, r.topLeft());
  return CRect(topLeft.x(), topLeft.y(), topLeft.x() + r.width(), topLeft.y() + r.height());
}

CRect CApTreeCtrl::GetStateIconRect(HTREEITEM item) const { return PartRect(item, kCheckPart); }
CRect CApTreeCtrl::GetIconRect(HTREEITEM item) const { return PartRect(item, kIconPart); }

HTREEITEM CApTreeCtrl::HitTest(CPoint point, UINT* flags) const {
  UINT where = TVHT_NOWHERE;
  const QPoint vp = m_pTree->viewport()->mapFrom(this, QPoint(point.x, point.y));
  // A point outside the viewport, on a scroll bar or the frame, hits no item and gives
  // TVHT_NOWHERE.
  HTREEITEM item = m_pTree->viewport()->rect().contains(vp) ? m_pTree->itemAt(vp) : nullptr;
  if (item != nullptr) {
    const QRect cell = m_pTree->visualItemRect(item);
    // Parts are tried in layout order; left of the cell, the expand button included, counts as
    // indent, and anything else on the row as right of the item.
    if (GetStateIconRect(item).PtInRect(point)) where = TVHT_ONITEMSTATEICON;
    else if (GetIconRect(item).PtInRect(point)) where = TVHT_ONITEMICON;
    else if (PartRect(item, kTextPart).PtInRect(point)) where = TVHT_ONITEMLABEL;
    else if (vp.x() < cell.left()) where = TVHT_ONITEMINDENT;
    else where = TVHT_ONITEMRIGHT;
  }
  if (flags) *flags = where;
  return item;
}

// ---- notifications ----

void CApTreeCtrl::Report(UINT code, HTREEITEM item) {
  TreeClickNotify record;
  record.hdr.code = code;
  record.item = item;
  SendNotify(&record.hdr);
}

void CApTreeCtrl::ToggleAndReport(HTREEITEM item) {
  // Toggled before the report so the parent's handler reads the new state.
  View::Toggle(item);
  Report(kTreeStateClick, item);
}

void CApTreeCtrl::OnLButtonDown(UINT flags, CPoint point) {
  (void)flags;
  UINT where = 0;
  HTREEITEM item = HitTest(point, &where);
  // HitTest sets a single flag, so one press gives at most one report.
  if (where & TVHT_ONITEMSTATEICON) Report(kTreeStateClick, item);
  if (where & TVHT_ONITEMICON) Report(kTreeIconClick, item);
}

void CApTreeCtrl::OnRButtonDown(UINT flags, CPoint point) {
  (void)flags;
  UINT where = 0;
  HTREEITEM item = HitTest(point, &where);
  if (where & TVHT_ONITEMICON) Report(kTreeIconRightClick, item);
}
