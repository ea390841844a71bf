#include "analyzer/view/legendwnd.h"

#include <algorithm>
#include <cstdio>

#include <QFontMetrics>

#include "platform/dc.h"
#include "platform/textformat.h"

using platform::FormatText;

namespace {

// Where a file's title starts, right of its path swatch.
constexpr int kTitleLeft = 40;
// Pixels left free after the longest text.
constexpr int kAir = 4;

const char* MetricCaption(int metric) {
  switch (metric) {
    case 0: return "Power: dBm";
    case 1: return "SNR: dB";
    case 2: return "N APs";
    case 3: return "N Points";
    case 4: return "Prob (%)";
    case 5: return "Var (dB)";
    default: return nullptr;
  }
}

COLORREF FromRgbWord(uint32_t rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

}  // namespace

CLegendWnd::CLegendWnd(QWidget* parent) : CWnd(parent) { hide(); }

BOOL CLegendWnd::Create(const std::string& name, const CRect& rect, QWidget* parent, UINT id) {
  const BOOL created = CWnd::Create(name, WS_CHILD, rect, parent, id, WS_EX_TRANSPARENT);
  hide();
  return created;
}

int CLegendWnd::OnCreate() {
  EnsureFont();
  return 0;
}

void CLegendWnd::EnsureFont() {
  if (!m_font.GetSafeHandle()) m_font.CreatePointFont(80, "Time New Roman");
}

CSize CLegendWnd::CharSize() {
  EnsureFont();
  CDC dc;
  dc.SelectObject(&m_font);
  return dc.GetTextExtent("X");
}

CSize CLegendWnd::CalcSize(int room) {
  EnsureFont();
  CDC dc;
  dc.SelectObject(&m_font);
  const CSize x = dc.GetTextExtent("X");
  const int h = x.cy + 2;
  // Wide enough for every text Draw puts in, measured in its font, with
  // a little air after the longest: a width guessed from character counts
  // cuts a proportional face's wide letters.
  int w = 0;
  const auto fit = [&dc, &w](int left, const std::string& text) {
    w = std::max(w, left + static_cast<int>(dc.GetTextExtent(text).cx) + kAir);
  };
  int height = h;
  if (m_bShowPath) {
    fit(5, "Path");
    height += static_cast<int>(m_FileColors.size()) * h;
    for (const CDataFile& file : m_Files)
      if (file.m_bSelected) fit(kTitleLeft, file.m_strTitle);
  }
  height += 5;
  if (m_bShowScale) {
    w = std::max(w, 85);
    if (const char* caption = MetricCaption(m_nMetric)) fit(5, caption);
    for (int i = 0; i < 10; ++i) fit(30, ScaleLabel(m_nMetric, i, m_dMin, m_dMax));
    height += 10 * h + 5 + 20;
  }
  if (m_bShowContour) {
    w = std::max(w, 80);
    if (m_nMetric >= 0 && m_nMetric <= 2) fit(5, MetricCaption(m_nMetric));
    fit(30, FormatText(" >= %3.0f ", m_dMax));
    fit(30, FormatText(" >= %3.0f ", m_dMin));
    height += 2 * h + 20;
  }
  return CSize(std::max(0, std::min(w, room)), height);
}

std::string CLegendWnd::Fitted(const std::string& text, int x, int right) {
  EnsureFont();
  const QFontMetrics metrics(m_font.Font());
  const QString whole = QString::fromStdString(text);
  // The air CalcSize leaves after the longest text stays after a cut one.
  const int room = right - x - kAir;
  if (metrics.horizontalAdvance(whole) <= room) return text;
  // A text no wider than the ellipsis comes back whole from the toolkit;
  // where not even that fits, nothing is shown.
  const QString cut = metrics.elidedText(whole, Qt::ElideRight, std::max(0, room));
  return metrics.horizontalAdvance(cut) <= room ? cut.toStdString() : std::string();
}

std::string CLegendWnd::CutTitles(const CSize& size) {
  if (!m_bShowPath) return {};
  const CSize x = CharSize();
  const int h = x.cy + 2;
  std::string titles;
  bool cut = false;
  // The rows as Draw lays them out: below "Path", one a title.
  int y = h + 2;
  for (const CDataFile& file : m_Files) {
    if (!file.m_bSelected) continue;
    cut = cut || y + x.cy >= size.cy || Fitted(file.m_strTitle, kTitleLeft, size.cx) != file.m_strTitle;
    titles += (titles.empty() ? "" : "\n") + file.m_strTitle;
    y += h;
  }
  return cut ? titles : std::string();
}

void CLegendWnd::Swatch(CDC* dc, int x, int y, int width, int height, COLORREF color) {
  if (width <= 0 || height <= 0) return;
  CDC memory;
  memory.CreateCompatibleDC(dc);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(dc, width, height);
  CBitmap* old = memory.SelectObject(&bitmap);
  memory.FillSolidRect(0, 0, width, height, color);
  BLENDFUNCTION blend;
  blend.SourceConstantAlpha = static_cast<BYTE>(m_nAlpha & 0xFF);
  dc->AlphaBlend(x, y, width, height, &memory, 0, 0, width, height, blend);
  memory.SelectObject(old);
}

std::string CLegendWnd::ScaleLabel(int metric, int row, double minimum, double maximum) {
  if (metric == 2) return row == 9 ? ", N>=10" : FormatText(", N=%d", row + 1);
  int lo = static_cast<int>(minimum);
  float step = static_cast<float>((maximum - minimum) / 10);
  if (metric == 4) {
    // Probabilities are shown in per cent.
    lo = static_cast<int>(minimum * 100);
    step = static_cast<float>((maximum * 100 - lo) / 10);
  }
  // Variation runs upwards (the narrowest interval at the top, as the
  // colours run); every other quantity downwards from its maximum.
  if (metric == 5) return FormatText(", %2.1f:%2.1f", lo + row * step, lo + (row + 1) * step);
  return FormatText(", %2.0f:%2.0f", lo + (9 - row) * step, lo + (10 - row) * step);
}

void CLegendWnd::Draw(CDC* dc, const CRect& rect) {
  if (!dc) return;
  EnsureFont();
  CFont* oldFont = dc->SelectObject(&m_font);
  const CSize x = dc->GetTextExtent("X");
  const int h = x.cy + 2;
  const int L = rect.left;
  int y = rect.top;
  // A legend lower than it needs shows the rows that fit it whole, above
  // its bottom edge; a row cut across could not be read.
  const auto fits = [&](int top, int height) { return top + height < rect.bottom; };
  const auto text = [&](int left, int top, const std::string& s) {
    if (fits(top, x.cy)) dc->TextOut(L + left, top, Fitted(s, L + left, rect.right));
  };
  const auto swatch = [&](int top, COLORREF color) {
    if (fits(top, x.cy)) Swatch(dc, L + 10, top, 20, h - 2, color);
  };

  dc->FillSolidRect(rect, RGB(255, 255, 255));
  {
    CPen edge(PS_SOLID, 1, RGB(0x14, 0x14, 0x14));
    CPen* oldPen = dc->SelectObject(&edge);
    dc->MoveTo(L, rect.top);
    dc->LineTo(L, rect.bottom);
    dc->MoveTo(L, rect.bottom - 1);
    dc->LineTo(rect.right, rect.bottom - 1);
    dc->SelectObject(oldPen);
  }

  if (m_bShowPath) {
    text(5, y, "Path");
    y += h + 2;
    size_t colour = 0;
    for (const CDataFile& file : m_Files) {
      if (!file.m_bSelected) continue;
      const COLORREF c = colour < m_FileColors.size() ? m_FileColors[colour] : RGB(0, 0, 0);
      ++colour;
      if (!fits(y, x.cy)) break;
      CPen pen(PS_SOLID, 1, c);
      CPen* oldPen = dc->SelectObject(&pen);
      const int mid = y + h / 2;
      dc->Ellipse(L + 20 - 2, mid - 2, L + 20 + 2, mid + 2);
      dc->MoveTo(L + 10, mid);
      dc->LineTo(L + 35, mid);
      dc->SelectObject(oldPen);
      text(kTitleLeft, y, file.m_strTitle);
      y += h;
    }
  }
  y += 5;

  if (m_bShowScale) {
    if (const char* caption = MetricCaption(m_nMetric)) text(5, y, caption);
    y += h + 2;
    for (int i = 0; i < 10; ++i) {
      const std::string label = ScaleLabel(m_nMetric, i, m_dMin, m_dMax);
      text(30, y, label);
      const uint32_t rgb = static_cast<size_t>(i) < m_ScaleColors.size() ? m_ScaleColors[i] : 0xFFFFFF;
      swatch(y, FromRgbWord(rgb));
      y += h;
    }
  }

  if (m_bShowContour) {
    if (m_nMetric >= 0 && m_nMetric <= 2) text(5, y, MetricCaption(m_nMetric));
    y += h + 2;
    text(30, y, FormatText(" >= %3.0f ", m_dMax));
    text(30, y + h, FormatText(" >= %3.0f ", m_dMin));
    swatch(y, kContourHighColor);
    swatch(y + h, kContourLowColor);
    y += 2 * h;
  }

  dc->SelectObject(oldFont);
}

void CLegendWnd::OnPaint(CDC& dc) {
  const CRect rc = GetClientRect();
  if (!rc.IsRectEmpty()) Draw(&dc, rc);
}

BOOL CLegendWnd::OnEraseBkgnd(CDC& dc) {
  (void)dc;  // Draw fills the whole window
  return TRUE;
}
