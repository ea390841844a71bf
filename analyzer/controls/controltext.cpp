/*
 * Draws a line of text centred in a band, narrowing the font's character width one step at a time
 * until the text fits. A heavy face whose strokes thin out when narrowed is drawn twice, one pixel
 * apart, to keep its weight. Whether the strokes thinned is found by rendering the text off screen
 * and taking the median length of its ink runs.
 */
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
  // A non-black pixel ends a run; the white one-pixel margin closes runs at the right edge.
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
  // Median by partial sort: runs 1, 2, 2, 3, 5 give the element at 5 / 2 = 2, which is 2; an even
  // count takes the upper middle.
  std::nth_element(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(runs.size() / 2), runs.end());
  return runs[runs.size() / 2];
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
  // Height 0 leaves the height to the font mapper; only width and weight vary.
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
  // A heavy face narrowed whose strokes came out thinner than at its own
  // width (measured once, and only where the face is narrowed) is struck
  // twice.
  int naturalStroke = -1;
  auto needsSecond = [&] {
    if (weight <= FW_NORMAL || width >= natural) return false;
    if (naturalStroke < 0) naturalStroke = StrokeWidth(dc, text, natural, weight);
    return StrokeWidth(dc, text, width, weight) < naturalStroke;
  };
  for (; width > 1; --width) {
    twice = needsSecond();
    // Drawing twice needs one more pixel of room.
    if (TextWidth(dc, text, width, weight) + (twice ? 1 : 0) <= room) break;
  }
  // A loop that ran out without fitting last judged width 2, so the choice is made again for 1.
  if (width == 1) twice = needsSecond();
  CFont font;
  CreateFace(font, width, weight);
  CFont* old = dc.SelectObject(&font);
  CRect first = band;
  // The first strike is centred one pixel short of the right edge and the second one pixel to its
  // right, so together they fill the band.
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
