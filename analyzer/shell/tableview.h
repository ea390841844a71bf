// The table view: pane (0,1) of the main frame while the Window menu's
// "Table Window" is chosen, in place of the map view. It lists every
// measurement point, one row per channel sample, under a header control;
// it scrolls by rows, prints a cover page and table pages, and writes the
// grid as delimited text.
//
// The rows are laid out once, when the view is created, as a map from row to
// point and sample; a cell's text is made only when the cell is shown,
// printed or written, so a project of a million samples opens at once.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi.h"
#include "platform/view.h"

class CPlenvarDoc;
class QHeaderView;
class QPrinter;
class QScrollBar;
class QStandardItemModel;

class CTableView : public CView {
 public:
  // One cell, or one column's descriptor (title, width, alignment).
  class CColumnInfo {
   public:
    bool m_bString = false;  // text, not a number: quoted in the export
    std::string m_strText;
    int32_t m_nFormat = 0;  // 0 left, 1 right, 2 centred
    int32_t m_nWidth = 0;   // in characters
  };
  class CRowInfo {
   public:
    std::vector<CColumnInfo> m_Cells;
  };

  // The state of a print job, handed from stage to stage.
  struct PrintInfo {
    UINT m_nMinPage = 1;
    UINT m_nMaxPage = 0xFFFF;
    UINT m_nCurPage = 1;
    BOOL m_bContinuePrinting = TRUE;
    CRect m_rectDraw;  // the page's drawing area, device pixels
  };

  enum { IDC_HEADER = 214 };

  CTableView();
  ~CTableView() override;

  CPlenvarDoc* GetDocument() const;
  // The client area without the vertical scroll bar while it is shown.
  CRect GetClientRect() const;

  void OnInitialUpdate() override;
  void OnDocumentChanged() override;

  void InsertColumn(int index, const std::string& title, int width, int format, bool isText);
  // Appends an empty row.
  void AddRow();
  void FillTable();
  // Row r's cells as the table shows them, one per column; a row beyond
  // the document's (an added one, or one the document no longer holds) has
  // empty cells.
  CRowInfo Row(int row) const;

  // Scroll requests (SB_*); position is the thumb's for SB_THUMBPOSITION
  // and SB_THUMBTRACK. Positions are full ints, so projects of more than
  // 32767 rows scroll all the way.
  void OnVScroll(UINT code, UINT position);
  void OnHeaderEndTrack();
  bool ScrollBarShown() const;

  // Printing stages, as a print job runs them.
  bool OnPreparePrinting(PrintInfo* info);
  void OnBeginPrinting(CDC* dc, PrintInfo* info);
  void OnPrint(CDC* dc, PrintInfo* info);
  void OnEndPrinting(CDC* dc, PrintInfo* info);
  // Runs a whole print job on printer (no dialog); the number of pages
  // printed.
  int PrintTo(QPrinter& printer);

  void OnFilePrint();
  void OnFilePrintDirect();
  void OnFilePrintPreview();

  void OnSaveTable();
  void OnUpdateSaveTable(CCmdUI* ui);
  // The text unchanged, or in double quotes.
  static std::string QuoteString(const std::string& text, bool quote);
  // Writes the grid as delimited text; false (after telling the user) when
  // the file cannot be written completely.
  bool WriteTextFile(const std::string& path, bool headings, bool quotes, char delimiter);
  // The export's text, row by row, handed to write in pieces of some tens
  // of kilobytes; stops at the first piece write refuses and returns false.
  bool StreamText(bool headings, bool quotes, char delimiter,
                  const std::function<bool(std::string_view)>& write) const;

  CRowInfo m_Columns;
  int32_t m_nRowHeight = 1;
  int32_t m_nVisibleRows = 0;
  int32_t m_nTopRow = 0;
  int32_t m_nColumns = 0;
  int32_t m_nRows = 0;
  QPointer<QHeaderView> m_Header;
  std::unique_ptr<CFont> m_pLargeFont;
  std::unique_ptr<CFont> m_pSmallFont;
  std::unique_ptr<CFont> m_pNormalFont;
  int32_t m_nRowsPerPage = 1;
  int32_t m_nCharWidth = 1;

  static const CmdMap messageMap;

 protected:
  const CmdMap* GetMessageMap() const override { return &messageMap; }
  static const CmdEntry messageEntries[];

  void OnDraw(CDC* dc) override;
  virtual void DrawCell(CDC* dc, const CColumnInfo& cell, const CRect& rect);
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point) override;
  // Up, Down, PageUp, PageDown, Home and End scroll as the bar's steps do.
  void OnKeyDown(UINT key, UINT repeat, UINT flags) override;

 private:
  // Header item c's rectangle in client coordinates.
  CRect HeaderItemRect(int column) const;
  void LayoutHeader();
  void SetTopRow(int row, bool setScrollPos);
  void ShowScrollBar(bool show);
  void PlaceScrollBar();
  void SetScrollRange(int maximum);
  void OnScrollAction(int action);

  void FormatRow(int row, CRowInfo& into) const;
  // Widens the sections whose numbers can be wider than their columns'
  // character counts allow, so that no number is cut.
  void FitNumberColumns();

  // Point i's rows are m_PointFirstRow[i] .. m_PointFirstRow[i + 1] - 1;
  // the last entry is the number of the document's rows.
  std::vector<int32_t> m_PointFirstRow;
  QScrollBar* m_pVScrollBar = nullptr;
  QStandardItemModel* m_pHeaderModel = nullptr;
  CFont* m_pOldFont = nullptr;
  int m_nWheelRemainder = 0;  // wheel delta short of a whole notch
};
