// The legend at the map view's top-right corner: the project's log files
// with their path colours, a ten-step colour scale with the value range of
// the quantity on display, and the two single-contour levels. The map view
// fills it before every drawing and draws it both here and into its
// snapshot, so the legend knows nothing of the document.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "analyzer/records/data.h"
#include "platform/gdi.h"
#include "platform/wnd.h"

class CLegendWnd : public CWnd {
 public:
  explicit CLegendWnd(QWidget* parent = nullptr);

  // A child window (extended style transparent) named name.
  BOOL Create(const std::string& name, const CRect& rect, QWidget* parent, UINT id);

  // The size (width, height) the legend needs, at most room pixels wide: in
  // a narrower legend Draw cuts the texts that would run past its right
  // edge short with an ellipsis.
  CSize CalcSize(int room = std::numeric_limits<int>::max());
  // The whole titles of the listed files, one a line, when a legend of
  // that size cuts any of them short or has no room for its row; else
  // empty.
  std::string CutTitles(const CSize& size);
  // The label of scale row 0..9 (top to bottom) for a metric and range.
  static std::string ScaleLabel(int metric, int row, double minimum, double maximum);
  // Draws the legend into dc inside rect; a text that would run past the
  // rectangle's right edge ends in an ellipsis where it reaches it.
  void Draw(CDC* dc, const CRect& rect);

  std::vector<COLORREF> m_FileColors;  // of the selected files, in file order
  std::vector<CDataFile> m_Files;      // only the selected ones are listed
  int32_t m_bShowPath = 0;
  std::vector<uint32_t> m_ScaleColors;  // 0xRRGGBB, top row first
  double m_dMax = 0;
  double m_dMin = 0;
  int32_t m_bShowScale = 0;
  int32_t m_bShowContour = 0;
  // 0 signal power, 1 signal-to-noise, 2 covering channels, 3 points,
  // 4 reliability, 5 variation.
  int32_t m_nMetric = 0;
  int32_t m_nAlpha = 0;  // low byte: constant alpha of the swatches
  CFont m_font;

  // Colours of the two single-contour swatches, high level first.
  static constexpr COLORREF kContourHighColor = RGB(128, 80, 0);
  static constexpr COLORREF kContourLowColor = RGB(128, 200, 0);

 protected:
  int OnCreate() override;
  // The legend is shown as the view last drew it; a repaint of the window
  // alone (moved, uncovered) draws the same content again.
  void OnPaint(CDC& dc) override;
  BOOL OnEraseBkgnd(CDC& dc) override;

 private:
  void EnsureFont();
  // Width and height of "X" in the legend font.
  CSize CharSize();
  // The text as it shows from x on in a legend whose right edge is right.
  std::string Fitted(const std::string& text, int x, int right);
  void Swatch(CDC* dc, int x, int y, int width, int height, COLORREF color);
};
