#include "analyzer/controls/controltext.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/dc.h"

namespace controltext {

namespace {

// The typical width of text's strokes in the face of width and weight:
// the median length of the runs of ink across its rows.
int StrokeWidth(CDC& like, const std::string& text, int width, int weight) {
  CFont font;
  CreateFace(font, width, weight);
  CDC dc;
  dc.CreateCompatibleDC(&like);
  CFont* oldFont = dc.SelectObject(&font);
  const CSize size = dc.GetTextExtent(text);
  CBitmap surface;
  surface.CreateCompatibleBitmap(&like, size.cx + 2, size.cy + 2);
  CBitmap* oldSurface = dc.SelectObject(&surface);
  dc.FillSolidRect(0, 0, size.cx + 2, size.cy + 2, RGB(255, 255, 255));
  dc.SetTextColor(RGB(0, 0, 0));
  dc.SetBkMode(TRANSPARENT);
  dc.TextOut(1, 1, text);
  std::vector<int> runs;
  for (int y = 0; y < size.cy + 2; ++y) {
    int run = 0;
    for (int x = 0; x < size.cx + 2; ++x) {
      if (dc.GetPixel(x, y) == RGB(0, 0, 0)) {
        ++run;
      } else if (run > 0) {
        runs.push_back(run);
        run = 0;
      }
    }
  }
  dc.SelectObject(oldSurface);
  dc.SelectObject(oldFont);
  if (runs.empty()) return 0;
  std::nth_element(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(runs.size() / 2), runs.end());
  return runs[runs.size() / 2];
}

// A heavy face narrowed from `natural` to `width` whose strokes came out
// thinner than at its own width.
bool NeedsSecondStroke(CDC& dc, const std::string& text, int width, int natural, int weight) {
  return weight > FW_NORMAL && width < natural &&
         StrokeWidth(dc, text, width, weight) < StrokeWidth(dc, text, natural, weight);
}

int TextWidth(CDC& dc, const std::string& text, int width, int weight) {
  CFont font;
  CreateFace(font, width, weight);
  CFont* old = dc.SelectObject(&font);
  const int cx = dc.GetTextExtent(text).cx;
  dc.SelectObject(old);
  return cx;
}

}  // namespace

void CreateFace(CFont& font, int width, int weight) {
  font.CreateFont(0, width, 0, 0, weight, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                  DEFAULT_QUALITY, FF_MODERN | DEFAULT_PITCH, "");
}

void CreateFittingFont(CFont& font, CDC& dc, const std::string& text, int room, int width, int weight) {
  while (width > 1 && TextWidth(dc, text, width, weight) > room) --width;
  CreateFace(font, width, weight);
}

void DrawFittedText(CDC& dc, const std::string& text, const CRect& band, int width, int weight) {
  const int natural = width;
  const int room = band.Width();
  bool twice = false;
  for (; width > 1; --width) {
    twice = NeedsSecondStroke(dc, text, width, natural, weight);
    if (TextWidth(dc, text, width, weight) + (twice ? 1 : 0) <= room) break;
  }
  if (width == 1) twice = NeedsSecondStroke(dc, text, width, natural, weight);
  CFont font;
  CreateFace(font, width, weight);
  CFont* old = dc.SelectObject(&font);
  CRect first = band;
  if (twice) first.right -= 1;
  dc.DrawText(text, first, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
  if (twice) {
    CRect second = first;
    second.OffsetRect(1, 0);
    dc.DrawText(text, second, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
  }
  dc.SelectObject(old);
}

}  // namespace controltext
