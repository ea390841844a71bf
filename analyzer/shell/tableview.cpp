/*
 * Shows the document's points as a scrolling table drawn by hand under a header control, and
 * prints and exports the same rows. FillTable turns the points into a first-row index,
 * m_PointFirstRow. FormatRow formats any single row from that index on demand, so drawing,
 * printing and StreamText all go through it instead of stored rows. SetTopRow, OnSize and
 * ShowScrollBar keep m_nTopRow, m_nVisibleRows and the scroll bar in step. Printing calls
 * OnBeginPrinting, then OnPrint for each page, then OnEndPrinting; the printing fonts live only
 * between the first and last of these.
 */
#include "analyzer/shell/tableview.h"

#include <QHeaderView>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/resources/resource.h"
#include "analyzer/shell/mainfrm.h"
#include "analyzer/shell/plenvarapp.h"
#include "analyzer/shell/tablesaveoptionsdialog.h"
#include "platform/printdialog.h"
#include "platform/app.h"
#include "platform/commandids.h"
#include "platform/dc.h"
#include "platform/filedialog.h"
#include "platform/savefile.h"
#include "platform/textformat.h"

using platform::FormatText;

namespace {

// Text for the GPS column; modes other than 0, 1 and 2 show as an empty cell.
const char* FixText(uint8_t mode) {
  switch (mode) {
    case 0: return "No";
    case 1: return "2D";
    case 2: return "3D";
    default: return "";
  }
}

// Format 0 aligns left, 1 aligns right and anything else centres, the same choice InsertColumn
// makes for the header.
UINT AlignmentFlags(int format) {
  switch (format) {
    case 0: return DT_LEFT;
    case 1: return DT_RIGHT;
    default: return DT_CENTER;
  }
}

// Uses the application's printer when there is an application. Otherwise it makes a fresh printer
// owned by the caller's local pointer, which must outlive the returned reference.
QPrinter& AppPrinter(std::unique_ptr<QPrinter>& local) {
  if (CWinApp* app = AfxGetApp()) return app->GetPrinter();
  local = std::make_unique<QPrinter>();
  return *local;
}

}  // namespace

const CmdEntry CTableView::messageEntries[] = {
    CommandEntry<&CTableView::OnSaveTable>(ID_SAVE_TABLE),
    UpdateUIEntry<&CTableView::OnUpdateSaveTable>(ID_SAVE_TABLE),
    CommandEntry<&CTableView::OnFilePrint>(ID_FILE_PRINT),
    CommandEntry<&CTableView::OnFilePrintDirect>(ID_FILE_PRINT_DIRECT),
    CommandEntry<&CTableView::OnFilePrintPreview>(ID_FILE_PRINT_PREVIEW),
};
const CmdMap CTableView::messageMap{&CCmdTarget::messageMap, messageEntries};

CTableView::CTableView() {
  setObjectName("tableview");
  // The keys page through the rows, so the view takes the focus when
  // clicked as well as by tabbing.
  setFocusPolicy(Qt::StrongFocus);
  // The bar is a child widget, hidden with an empty range until the rows outgrow the view.
  // GetClientRect takes off its width while it is shown.
  m_pVScrollBar = new QScrollBar(Qt::Vertical, this);
  m_pVScrollBar->setRange(0, 0);
  m_pVScrollBar->hide();
  QObject::connect(m_pVScrollBar, &QScrollBar::actionTriggered, this,
                   [this](int action) { OnScrollAction(action); });
  // Releasing the thumb reports its final place as SB_THUMBPOSITION. That also puts the slider on
  // the clamped top row.
  QObject::connect(m_pVScrollBar, &QScrollBar::sliderReleased, this,
                   [this] { OnVScroll(SB_THUMBPOSITION, m_pVScrollBar->sliderPosition()); });
}

CTableView::~CTableView() = default;

CPlenvarDoc* CTableView::GetDocument() const {
  return dynamic_cast<CPlenvarDoc*>(CView::GetDocument());
}

CRect CTableView::GetClientRect() const {
  CRect rect = CWnd::GetClientRect();
  // The rect is never narrower than zero: a view thinner than the bar gets an empty rect.
  if (ScrollBarShown()) rect.right = std::max(rect.left, rect.right - m_pVScrollBar->width());
  return rect;
}

bool CTableView::ScrollBarShown() const { return !m_pVScrollBar->isHidden(); }

// ---------------------------------------------------------------------------
// Building the table

void CTableView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  CPlenvarDoc* doc = GetDocument();
  if (CFrameWnd* frame = GetParentFrame()) {
    // A document without a title, or no document at all, shows as "Untitled (Table View)".
    std::string title = doc != nullptr ? doc->GetTitle() : std::string();
    if (title.empty()) title = "Untitled";
    frame->setWindowTitle(QString::fromStdString(FormatText("%s (Table View)", title.c_str())));
  }
  m_nTopRow = m_nRows = m_nColumns = 0;

  // The header and its model are made only once; later calls reuse them and only replace the
  // columns.
  if (m_Header == nullptr) {
    m_pHeaderModel = new QStandardItemModel(0, 0, this);
    m_Header = new QHeaderView(Qt::Horizontal, this);
    m_Header->setObjectName(QString::number(IDC_HEADER));
    m_Header->setModel(m_pHeaderModel);
    m_Header->setSectionsMovable(false);
    m_Header->setStretchLastSection(false);
    m_Header->setSectionResizeMode(QHeaderView::Interactive);
    QObject::connect(m_Header.data(), &QHeaderView::sectionResized, this,
                     [this](int, int, int) { OnHeaderEndTrack(); });
  }
  LayoutHeader();
  // Column widths are given in characters and scaled by the width of "X" in the header's font, at
  // least 1 pixel. An 8-character column at 7 pixels per character is 56 pixels wide.
  m_nCharWidth = std::max(1, m_Header->fontMetrics().horizontalAdvance(QStringLiteral("X")));

  m_Columns.m_Cells.clear();
  m_pHeaderModel->setColumnCount(0);
  // FormatRow fills cells by these positions and returns early with fewer than seven columns, so
  // the order and count here must match it.
  InsertColumn(0, "#", 5, 2, false);
  InsertColumn(1, "Lon", 8, 2, false);
  InsertColumn(2, "Lat", 8, 2, false);
  InsertColumn(3, "GPS", 6, 2, true);
  InsertColumn(4, "RSSI", 6, 2, false);
  InsertColumn(5, "CH", 4, 2, false);
  InsertColumn(6, "BAND", 20, 2, true);
  m_Header->show();

  OnDocumentChanged();
}

void CTableView::OnDocumentChanged() {
  // The rows are read from the document as they are drawn, so their index
  // and the counts follow every change of it.
  FillTable();
  FitNumberColumns();
  // When every row fits, the top row returns to 0 and the bar hides. Otherwise a top row past the
  // last full page is pulled back: with 100 rows, 20 visible and top row 90, the top row becomes
  // 80.
  if (m_nRows <= m_nVisibleRows) {
    m_nTopRow = 0;
    ShowScrollBar(false);
  } else if (m_nTopRow > m_nRows - m_nVisibleRows) {
    SetTopRow(m_nRows - m_nVisibleRows, true);
  }
  // The status panes are refreshed only when the parent frame is a CMainFrame.
  if (auto* frame = dynamic_cast<CMainFrame*>(GetParentFrame())) frame->UpdateStatusPanes();
  Invalidate(TRUE);
}

void CTableView::LayoutHeader() {
  if (m_Header == nullptr) return;
  const CRect client = GetClientRect();
  // The header's preferred height becomes the row height, so rows and header share one pitch.
  const int height = std::max(1, m_Header->sizeHint().height());
  m_Header->setGeometry(client.left, client.top, client.Width(), height);
  m_nRowHeight = height;
  // Counts the rows that fit, with one pixel spared: a client 301 pixels high with 20-pixel rows
  // gives 15.
  m_nVisibleRows = std::max(0, (client.Height() - 1) / m_nRowHeight);
}

void CTableView::InsertColumn(int index, const std::string& title, int width, int format,
                              bool isText) {
  if (m_Header != nullptr) {
    // An out-of-range index is clamped to the ends. The column list below still appends in call
    // order.
    index = std::clamp(index, 0, m_pHeaderModel->columnCount());
    m_pHeaderModel->insertColumn(index);
    auto* item = new QStandardItem(QString::fromStdString(title));
    const Qt::Alignment align = format == 0   ? Qt::AlignLeft
                                : format == 1 ? Qt::AlignRight
                                              : Qt::AlignHCenter;
    item->setTextAlignment(align | Qt::AlignVCenter);
    m_pHeaderModel->setHorizontalHeaderItem(index, item);
    m_Header->resizeSection(index, width * m_nCharWidth);
  }
  CColumnInfo column;
  column.m_strText = title;
  column.m_nWidth = width;
  column.m_nFormat = format;
  column.m_bString = isText;
  m_Columns.m_Cells.push_back(column);
  ++m_nColumns;
}

// Counts one more row and widens the scroll range once the rows exceed what the view shows.
// FillTable does the same for the whole table at once.
void CTableView::AddRow() {
  ++m_nRows;
  if (m_nRows > m_nVisibleRows) {
    SetScrollRange(m_nRows - m_nVisibleRows);
    ShowScrollBar(true);
  }
}

void CTableView::FillTable() {
  // m_PointFirstRow[i] is the first row of point i, and its final entry is the total. For points
  // with 3, 0 and 2 samples it reads 0, 3, 4, 6, because a point without samples still takes one
  // row.
  m_PointFirstRow.clear();
  m_nRows = 0;
  const CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  m_PointFirstRow.reserve(doc->m_Points.size() + 1);
  int64_t rows = 0;
  for (const PointRef& point : doc->m_Points) {
    m_PointFirstRow.push_back(static_cast<int32_t>(rows));
    // A header that claims more samples than the point holds (a damaged
    // work space) lists the samples that are there.
    const size_t samples = std::min<size_t>(point.m_Header.m_nSamples, point.m_Samples.size());
    rows += static_cast<int64_t>(std::max<size_t>(1, samples));
    // At INT32_MAX the loop stops and later points get no entry. The total is clamped so that
    // m_nRows stays an int.
    if (rows >= INT32_MAX) break;  // more than a table can scroll through
  }
  m_PointFirstRow.push_back(static_cast<int32_t>(std::min<int64_t>(rows, INT32_MAX)));
  m_nRows = m_PointFirstRow.back();
  // The scroll range once for the whole table, not once a row.
  if (m_nRows > m_nVisibleRows) {
    SetScrollRange(m_nRows - m_nVisibleRows);
    ShowScrollBar(true);
  }
}

void CTableView::FormatRow(int row, CRowInfo& into) const {
  std::vector<CColumnInfo>& cells = into.m_Cells;
  // Every cell is reset first, so a reused CRowInfo never keeps text from the row formatted before
  // it.
  cells.resize(m_Columns.m_Cells.size());
  for (size_t c = 0; c < cells.size(); ++c) {
    cells[c].m_strText.clear();
    cells[c].m_nWidth = m_Columns.m_Cells[c].m_nWidth;
    cells[c].m_nFormat = 0;
    cells[c].m_bString = false;
  }
  const CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr || cells.size() < 7 || row < 0 || m_PointFirstRow.empty() ||
      row >= m_PointFirstRow.back())
    return;
  // upper_bound over every entry but the total finds the point whose first row is the last one not
  // above row. With entries 0, 3, 4, 6, row 4 gives point 2 and row 3 gives point 1.
  const size_t i = static_cast<size_t>(
      std::upper_bound(m_PointFirstRow.begin(), m_PointFirstRow.end() - 1, row) - m_PointFirstRow.begin() - 1);
  // The document may have changed since the rows were laid out: what it no
  // longer holds shows as an empty row.
  if (i >= doc->m_Points.size()) return;
  const PointRef point = doc->m_Points[i];
  const size_t samples = std::min<size_t>(point.m_Header.m_nSamples, point.m_Samples.size());
  // j is the sample within the point. A point without samples has only j == 0, which shows its
  // position and GPS mode but leaves RSSI, channel and band empty.
  const size_t j = static_cast<size_t>(row - m_PointFirstRow[i]);
  if (j >= std::max<size_t>(1, samples)) return;
  const CDssData sampleAt = samples > 0 ? point.m_Samples[j] : CDssData{};
  const CDssData* sample = samples > 0 ? &sampleAt : nullptr;
  const PointHeader& header = point.m_Header;
  cells[0].m_strText = FormatText("%d", static_cast<int>(i));
  cells[1].m_strText = FormatText("%3.5f", header.m_dLon);
  cells[2].m_strText = FormatText("%3.5f", header.m_dLat);
  cells[3].m_strText = FixText(header.m_nFixMode);
  if (sample != nullptr) {
    cells[4].m_strText = FormatText("%6.1f", static_cast<double>(sample->m_nRssi));
    // The channel is taken as an unsigned 16-bit value before printing, so it shows as 0 to 65535.
    cells[5].m_strText = FormatText("%d", static_cast<int>(static_cast<uint16_t>(sample->m_nChannel)));
    cells[6].m_strText = FormatText("%5.4f MHz", sample->m_dFreq);
  }
  // Every cell is centred when drawn, except the band cell of a row without a sample, which is
  // left-aligned. GPS and band are the text cells that an export may quote.
  for (CColumnInfo& cell : cells) cell.m_nFormat = 2;
  if (sample == nullptr) cells[6].m_nFormat = 0;
  cells[3].m_bString = true;
  cells[6].m_bString = true;
}

CTableView::CRowInfo CTableView::Row(int row) const {
  CRowInfo info;
  FormatRow(row, info);
  return info;
}

void CTableView::FitNumberColumns() {
  if (m_Header == nullptr) return;
  // Cells are drawn in the paint context's font; a channel takes up to
  // five digits and a point number as many as the last point's.
  const CDC measure;
  // Returns the pixel width of the widest run of one repeated digit. Each digit is measured
  // because digit widths can differ.
  const auto widest = [&measure](int digits) {
    int width = 0;
    for (char d = '0'; d <= '9'; ++d)
      width = std::max(width, static_cast<int>(measure.GetTextExtent(std::string(static_cast<size_t>(digits), d)).cx));
    return width;
  };
  const CPlenvarDoc* doc = GetDocument();
  const size_t points = doc != nullptr ? doc->m_Points.size() : 0;
  // Counts the digits in the last point's number: 1000 points are numbered 0 to 999, which gives 3
  // digits. No points gives 1.
  const int pointDigits = static_cast<int>(FormatText("%zu", points > 0 ? points - 1 : 0).size());
  const std::pair<int, int> numbers[] = {{0, pointDigits}, {5, 5}};
  for (const auto& [column, digits] : numbers) {
    if (column >= m_Header->count()) continue;
    // The cell loses a pixel at each side, and the text wants one more of
    // air at each.
    const int needed = widest(digits) + 4;
    // Columns only grow here, so a column the user made wider keeps its width.
    if (m_Header->sectionSize(column) < needed) m_Header->resizeSection(column, needed);
  }
}

// ---------------------------------------------------------------------------
// Drawing and scrolling

CRect CTableView::HeaderItemRect(int column) const {
  if (m_Header == nullptr || column < 0 || column >= m_Header->count()) return CRect();
  // sectionViewportPosition follows the header's horizontal offset, so the rect is in view
  // coordinates and cells line up with their header section.
  const int left = m_Header->x() + m_Header->sectionViewportPosition(column);
  const int top = m_Header->y();
  return CRect(left, top, left + m_Header->sectionSize(column), top + m_Header->height());
}

void CTableView::OnDraw(CDC* dc) {
  dc->FillSolidRect(CWnd::GetClientRect(), RGB(255, 255, 255));
  // Counts the rows from the top row until the view or the table ends. With nothing left, n is
  // zero or less and no row is drawn.
  const int n = std::min(m_nVisibleRows, m_nRows - m_nTopRow);
  CRowInfo shown;
  for (int i = 0; i < n; ++i) {
    FormatRow(m_nTopRow + i, shown);
    const std::vector<CColumnInfo>& cells = shown.m_Cells;
    for (int c = 0; c < m_nColumns && c < static_cast<int>(cells.size()); ++c) {
      const CRect r = HeaderItemRect(c);
      // Row i lies i + 1 row heights below its header section, so the header keeps the first slot.
      // Each cell is inset by a pixel on every side.
      const CRect cell(r.left + 1, r.top + (i + 1) * m_nRowHeight + 1, r.right - 1,
                       r.bottom + (i + 1) * m_nRowHeight - 1);
      DrawCell(dc, cells[c], cell);
    }
  }
}

void CTableView::DrawCell(CDC* dc, const CColumnInfo& cell, const CRect& rect) {
  dc->SetTextColor(RGB(0, 0, 0));
  // Cells with a format outside 0 to 2 are left blank.
  if (cell.m_nFormat < 0 || cell.m_nFormat > 2) return;
  CRect r = rect;
  dc->DrawText(cell.m_strText, &r,
               AlignmentFlags(cell.m_nFormat) | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void CTableView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  // The bar follows the view's edge at every size, shown or not, so that it
  // is where it belongs whenever it appears.
  PlaceScrollBar();
  // A zero width or height, or a view whose header does not exist yet, keeps the previous counts.
  if (cx == 0 || cy == 0 || m_Header == nullptr) return;
  // Uses the row height from the last layout; LayoutHeader below recounts with the current header
  // height.
  m_nVisibleRows = std::max(0, (GetClientRect().Height() - 1) / m_nRowHeight);
  if (m_nVisibleRows < m_nRows) {
    SetScrollRange(m_nRows - m_nVisibleRows);
    ShowScrollBar(true);
  } else {
    m_nTopRow = 0;
    ShowScrollBar(false);
  }
  LayoutHeader();
}

void CTableView::SetScrollRange(int maximum) {
  m_pVScrollBar->setRange(0, std::max(0, maximum));
  // One page step of the bar is one screen of rows, at least 1.
  m_pVScrollBar->setPageStep(std::max(1, m_nVisibleRows));
}

void CTableView::PlaceScrollBar() {
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  m_pVScrollBar->setGeometry(std::max(0, width() - extent), 0, extent, height());
}

void CTableView::ShowScrollBar(bool show) {
  // Repeated calls with the same state do nothing, so the header is laid out again only when the
  // client width changes.
  if (show == ScrollBarShown()) return;
  PlaceScrollBar();
  m_pVScrollBar->setVisible(show);
  LayoutHeader();
}

void CTableView::SetTopRow(int row, bool setScrollPos) {
  // Whatever asks, the top row is a row of the table (or 0 without rows).
  m_nTopRow = std::clamp(row, 0, std::max(0, m_nRows - 1));
  if (setScrollPos) {
    // Moving the thumb from here is no new request of the user's.
    const QSignalBlocker quiet(m_pVScrollBar);
    m_pVScrollBar->setSliderPosition(m_nTopRow);
  }
  Invalidate(TRUE);
}

void CTableView::OnVScroll(UINT code, UINT position) {
  // bottom is the top row that shows the last full page. It is negative when every row fits, and
  // then LINEDOWN does nothing.
  const int bottom = m_nRows - m_nVisibleRows;
  const int thumb = static_cast<int>(std::min<UINT>(position, 0x7FFFFFFF));
  switch (code) {
    case SB_LINEUP:
      if (m_nTopRow != 0) SetTopRow(m_nTopRow - 1, true);
      break;
    case SB_LINEDOWN:
      if (m_nTopRow < bottom) SetTopRow(m_nTopRow + 1, true);
      break;
    case SB_PAGEUP:
      // A page step keeps one row of overlap. From top row 30 with 10 rows visible, PAGEUP goes to
      // 21 and PAGEDOWN goes to 39, capped at the last row.
      SetTopRow(std::max(0, m_nTopRow - m_nVisibleRows + 1), true);
      break;
    case SB_PAGEDOWN:
      SetTopRow(std::min(m_nRows - 1, m_nTopRow + m_nVisibleRows - 1), true);
      break;
    case SB_THUMBPOSITION:
      SetTopRow(thumb, true);
      break;
    case SB_THUMBTRACK:
      // While the thumb is dragged it already sits where the user holds it, so only the top row
      // moves.
      SetTopRow(thumb, false);
      break;
    case SB_TOP:
      SetTopRow(0, true);
      break;
    case SB_BOTTOM:
      SetTopRow(std::max(0, bottom), true);
      break;
    default:
      break;
  }
}

void CTableView::OnScrollAction(int action) {
  const UINT code = ScrollCodeFromAction(action);
  // The bar has already moved by its own step; the handler sets where it
  // ends, and the bar then applies that position.
  const int position = m_pVScrollBar->sliderPosition();
  OnVScroll(code, static_cast<UINT>(std::max(0, position)));
}

BOOL CTableView::OnMouseWheel(UINT flags, short delta, CPoint point) {
  // WheelLines gets the stored remainder along with the delta. A positive line count moves toward
  // the first row, and the result is clamped to the last full page.
  const int lines = WheelLines(&m_nWheelRemainder, delta);
  const int bottom = std::max(0, m_nRows - m_nVisibleRows);
  SetTopRow(std::clamp(m_nTopRow - lines, 0, bottom), true);
  CView::OnMouseWheel(flags, delta, point);
  return TRUE;
}

void CTableView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  UINT code = 0;
  switch (key) {
    case VK_UP: code = SB_LINEUP; break;
    case VK_DOWN: code = SB_LINEDOWN; break;
    case VK_PRIOR: code = SB_PAGEUP; break;
    case VK_NEXT: code = SB_PAGEDOWN; break;
    case VK_HOME: code = SB_TOP; break;
    case VK_END: code = SB_BOTTOM; break;
    default:
      CView::OnKeyDown(key, repeat, flags);
      return;
  }
  // A held key repeats the step as often as the keyboard sent it.
  const UINT times = code == SB_TOP || code == SB_BOTTOM ? 1 : std::max<UINT>(1, repeat);
  for (UINT i = 0; i < times; ++i) OnVScroll(code, 0);
}

// Resizing one section moves that column and every column to its right, so the whole view is
// repainted.
void CTableView::OnHeaderEndTrack() { Invalidate(TRUE); }

// ---------------------------------------------------------------------------
// Printing

bool CTableView::OnPreparePrinting(PrintInfo* info) {
  (void)info;
  std::unique_ptr<QPrinter> local;
  QPrinter& printer = AppPrinter(local);
  // The dialog is given PrintTo as its way of drawing pages. The result is true only when the
  // dialog closes with IDOK.
  CPrintDialog dialog(printer, false, this, [this](QPrinter& p) { PrintTo(p); }, true);
  return dialog.DoModal() == IDOK;
}

void CTableView::OnBeginPrinting(CDC* dc, PrintInfo* info) {
  const auto* app = dynamic_cast<const CPlenvarApp*>(AfxGetApp());
  const int fontSize = app != nullptr ? app->m_nFontSize : 120;
  const std::string face = app != nullptr ? app->m_strFontName : std::string("Arial");
  // Works out the font height from the stored size and the device's vertical resolution. At 600
  // dots per inch and size 120, h = -(600 * 120) / 720 = -100.
  const int h = -(dc->GetDeviceCaps(LOGPIXELSY) * fontSize) / 720;
  m_pNormalFont = std::make_unique<CFont>();
  m_pSmallFont = std::make_unique<CFont>();
  m_pLargeFont = std::make_unique<CFont>();
  m_pNormalFont->CreateFont(h, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, face);
  m_pSmallFont->CreateFont(h / 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, face);
  m_pLargeFont->CreateFont(2 * h, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, face);
  // Keeps the previous font so that OnEndPrinting can select it back before the new fonts are
  // destroyed.
  m_pOldFont = dc->SelectObject(m_pNormalFont.get());
  const int t = std::max(1, static_cast<int>(dc->GetTextExtent("X").cy));
  const int lines = dc->GetDeviceCaps(VERTRES) / t;
  // Six lines of each page are held back from rows. For example, a page 6000 dots high with lines
  // of 100 dots has 60 lines and takes 54 rows.
  m_nRowsPerPage = lines - 6 < 1 ? lines : lines - 6;
  // A page too small for even one line still takes one row per page.
  m_nRowsPerPage = std::max(1, m_nRowsPerPage);
  info->m_nMinPage = 1;
  // Page 1 is the title page and rows start on page 2. 250 rows at 54 per page give 1 + (250 + 53)
  // / 54 = 6 pages.
  info->m_nMaxPage = 1 + static_cast<UINT>((m_nRows + m_nRowsPerPage - 1) / m_nRowsPerPage);
}

void CTableView::OnPrint(CDC* dc, PrintInfo* info) {
  const CPlenvarDoc* doc = GetDocument();
  // A missing document, or one flagged m_bNoData, draws nothing. It clears m_bContinuePrinting,
  // which ends PrintTo's page loop.
  if (doc == nullptr || doc->m_bNoData) {
    info->m_bContinuePrinting = FALSE;
    return;
  }
  dc->SetBkMode(TRANSPARENT);
  dc->SelectObject(m_pNormalFont.get());
  const CSize x = dc->GetTextExtent("X");
  const int w = x.cx;
  const int t = x.cy;
  const CRect d = info->m_rectDraw;
  CPen black(PS_SOLID, 1, RGB(0, 0, 0));
  CPen* oldPen = dc->SelectObject(&black);
  dc->SetTextColor(RGB(0, 0, 0));

  if (info->m_nCurPage == 1) {
    dc->SelectObject(m_pLargeFont.get());
    // Each selected data file's title gets its own band two lines high in the large font, starting
    // two lines down the page.
    int top = d.top + 2 * t;
    for (const CDataFile& file : doc->m_DataFiles) {
      if (!file.m_bSelected) continue;
      CRect band(d.left + 2 * w, top, d.right - 2 * w, top + 2 * t);
      dc->DrawText(file.m_strTitle, &band, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      top += 2 * t;
    }
    dc->SelectObject(m_pNormalFont.get());
    dc->TextOut(2 * w, 5 * t, "Table printout.");
  } else {
    // Page p prints from row (p - 2) * m_nRowsPerPage onward, so with 54 rows per page, page 3
    // prints rows 54 to 107.
    const int first = static_cast<int>(info->m_nCurPage - 2) * m_nRowsPerPage;
    const int last = std::min(m_nRows, first + m_nRowsPerPage);
    const auto line = [&](const std::vector<CColumnInfo>& cells, int y) {
      // Printed columns start at x = 0 and are as wide as the column's character count times the
      // width of "X". Alignment comes from the column, not the cell.
      int left = 0;
      for (size_t c = 0; c < m_Columns.m_Cells.size(); ++c) {
        const CColumnInfo& column = m_Columns.m_Cells[c];
        CRect cell(left, y, left + w * column.m_nWidth, y + t);
        if (c < cells.size())
          dc->DrawText(cells[c].m_strText, &cell,
                       AlignmentFlags(column.m_nFormat) | DT_SINGLELINE | DT_NOPREFIX);
        left += w * column.m_nWidth;
      }
    };
    // The column titles head the page, with a rule three units thick one and a half lines down.
    // Rows begin two lines down and are one line apart.
    line(m_Columns.m_Cells, d.top);
    CPen thick(PS_SOLID, 3, RGB(0, 0, 0));
    dc->SelectObject(&thick);
    dc->MoveTo(d.left, d.top + t + t / 2);
    dc->LineTo(d.right, d.top + t + t / 2);
    dc->SelectObject(&black);
    int y = d.top + 2 * t;
    CRowInfo printed;
    for (int row = std::max(0, first); row < last; ++row, y += t) {
      FormatRow(row, printed);
      line(printed.m_Cells, y);
    }
  }

  // The footer.
  const CRect f(d.left + 2 * w, d.bottom - 4 * t + t / 2, d.right - 2 * w, d.bottom - t / 2);
  CGdiObject* oldBrush = dc->SelectStockObject(NULL_BRUSH);
  dc->Rectangle(f);
  // The footer box is three lines high and ends half a line above the bottom of the page. Its
  // right end holds a box twice as wide as it is tall.
  const CRect picture(f.right - 2 * f.Height(), f.top, f.right, f.bottom);
  // The box is kept for a logo of whoever collected the data; it stays
  // blank.
  dc->FillSolidRect(CRect(picture.left + 1, picture.top + 1, picture.right - 1, picture.bottom - 1),
                    RGB(255, 255, 255));
  dc->Rectangle(picture);
  dc->SelectObject(m_pSmallFont.get());
  dc->TextOut(picture.left + 2, picture.top + 2, "Data collected by:");

  // The date and time boxes span the middle third of the footer's height. They end 17 and 31
  // character widths from the page's left edge.
  const int third = f.Height() / 3;
  const CRect dateBox(f.left, f.top + third, 17 * w, f.top + 2 * third);
  const CRect timeBox(17 * w, f.top + third, 31 * w, f.top + 2 * third);
  dc->Rectangle(dateBox);
  dc->Rectangle(timeBox);
  std::tm local{};
  const std::time_t created = doc->m_CreateTime;
  // The document's creation time, in local time, prints as month/day/year and as 12-hour time with
  // AM or PM.
  localtime_r(&created, &local);
  char date[32] = {};
  char time[32] = {};
  std::strftime(date, sizeof date, "%m/%d/%Y", &local);
  std::strftime(time, sizeof time, "%I:%M %p", &local);
  dc->TextOut(dateBox.left + 2, dateBox.top + 2, "Date:");
  dc->TextOut(timeBox.left + 2, timeBox.top + 2, "Time:");
  dc->SelectObject(m_pNormalFont.get());
  dc->TextOut(dateBox.left + 2 + 4 * w, dateBox.top + 2, date);
  dc->TextOut(timeBox.left + 2 + 4 * w, timeBox.top + 2, time);
  dc->SelectObject(oldBrush);
  dc->SelectObject(oldPen);
}

void CTableView::OnEndPrinting(CDC* dc, PrintInfo* info) {
  (void)info;
  // The old font goes back into the context before the fonts that replaced it are freed.
  dc->SelectObject(m_pOldFont);
  m_pOldFont = nullptr;
  m_pNormalFont.reset();
  m_pSmallFont.reset();
  m_pLargeFont.reset();
}

int CTableView::PrintTo(QPrinter& printer) {
  // Without data nothing is printed, not even an empty page.
  const CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr || doc->m_bNoData) return 0;
  QPainter painter;
  if (!painter.begin(&printer)) return 0;
  int printed = 0;
  {
    CDC dc(&painter);
    PrintInfo info;
    OnBeginPrinting(&dc, &info);
    UINT first = info.m_nMinPage;
    UINT last = info.m_nMaxPage;
    // A page range set on the printer narrows the pages, and a To page below the From page counts
    // as the From page: From 3, To 1 prints only page 3.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
      first = std::max(first, static_cast<UINT>(printer.fromPage()));
      last = std::min(last, static_cast<UINT>(std::max(printer.toPage(), printer.fromPage())));
    }
    for (UINT page = first; page <= last; ++page) {
      // Each page after the first starts with newPage, so the first page needs none.
      if (printed > 0) printer.newPage();
      info.m_nCurPage = page;
      info.m_rectDraw = CRect(0, 0, dc.GetDeviceCaps(HORZRES), dc.GetDeviceCaps(VERTRES));
      OnPrint(&dc, &info);
      ++printed;
      if (!info.m_bContinuePrinting) break;
    }
    // OnEndPrinting runs even when a page stopped the loop, and the CDC's scope closes before
    // painter.end().
    OnEndPrinting(&dc, &info);
  }
  painter.end();
  // Returns the number of pages drawn; 0 means nothing could be printed.
  return printed;
}

void CTableView::OnFilePrint() {
  PrintInfo info;
  if (!OnPreparePrinting(&info)) return;
  std::unique_ptr<QPrinter> local;
  PrintTo(AppPrinter(local));
}

void CTableView::OnFilePrintDirect() {
  std::unique_ptr<QPrinter> local;
  PrintTo(AppPrinter(local));
}

void CTableView::OnFilePrintPreview() {
  std::unique_ptr<QPrinter> local;
  QPrinter& printer = AppPrinter(local);
  CPrintDialog dialog(printer, true, this, [this](QPrinter& p) { PrintTo(p); }, true);
  // Printing starts only when the dialog closes with IDOK.
  if (dialog.DoModal() == IDOK) PrintTo(printer);
}

// ---------------------------------------------------------------------------
// Text export

void CTableView::OnUpdateSaveTable(CCmdUI* ui) {
  const CPlenvarDoc* doc = GetDocument();
  // Enabled only while a document exists and its m_bTableView flag is set.
  ui->Enable(doc != nullptr && doc->m_bTableView);
}

void CTableView::OnSaveTable() {
  // The options start from the dialog's defaults each time. Cancelling either dialog writes
  // nothing.
  CTableSaveOptionsDialog options(nullptr);
  if (options.DoModal() != IDOK) return;
  const CPlenvarDoc* doc = GetDocument();
  CFileDialog dialog(false, "Save As", "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||", this);
  dialog.SetOwnExtension(".txt");
  dialog.m_strPathName = platform::ProposedFileName(doc != nullptr ? doc->GetTitle() : std::string(), ".txt");
  if (dialog.DoModal() != IDOK) return;
  WriteTextFile(dialog.GetPathName(), options.m_bHeadings != 0, options.m_bQuotes != 0, options.GetDelimiter());
}

std::string CTableView::QuoteString(const std::string& text, bool quote) {
  return quote ? "\"" + text + "\"" : text;
}

bool CTableView::WriteTextFile(const std::string& path, bool headings, bool quotes,
                               char delimiter) {
  // The old file stays whole until the new one is complete.
  platform::SaveFile file(path);
  // Streaming stops at the first failed write. Commit then decides success, and a failed Commit
  // shows the path and the reason.
  StreamText(headings, quotes, delimiter, [&file](std::string_view piece) { return file.Write(piece); });
  if (!file.Commit()) {
    MessageBox(this, "Error opening file " + path + ".\n" + platform::SaveFailureText(path, file.Error()),
               "File open error", MB_OK);
    return false;
  }
  return true;
}

bool CTableView::StreamText(bool headings, bool quotes, char delimiter,
                            const std::function<bool(std::string_view)>& write) const {
  // Text is gathered and written in pieces of about 64 KiB, so a large table is never held in
  // memory all at once.
  constexpr size_t kPiece = 64 * 1024;
  std::string text;
  text.reserve(kPiece + 256);
  // Every field is followed by the delimiter, the last one too. With a comma, a row ends
  // "...,433.9200 MHz,\r\n".
  const auto field = [&](const std::string& value, bool quoted) {
    text += QuoteString(value, quoted);
    text += delimiter;
  };
  if (headings) {
    // Headings are quoted whenever quotes are on; row cells are quoted only when marked as text,
    // which means GPS and band.
    for (const CColumnInfo& column : m_Columns.m_Cells) field(column.m_strText, quotes);
    text += "\r\n";
  }
  CRowInfo row;
  for (int r = 0; r < m_nRows; ++r) {
    FormatRow(r, row);
    for (const CColumnInfo& cell : row.m_Cells) field(cell.m_strText, quotes && cell.m_bString);
    text += "\r\n";
    if (text.size() >= kPiece) {
      if (!write(text)) return false;
      text.clear();
    }
  }
  // An empty remainder needs no write. The result is false when any write failed.
  return text.empty() || write(text);
}
