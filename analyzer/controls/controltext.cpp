#include "analyzer/controls/controltext.h"

#include "platform/dc.h"

namespace controltext {

void CreateFace(CFont& font, int width, int weight) {
  font.CreateFont(0, width, 0, 0, weight, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                  DEFAULT_QUALITY, FF_MODERN | DEFAULT_PITCH, "");
}

void CreateFittingFont(CFont& font, CDC& dc, const std::string& text, int room, int width, int weight) {
  for (; width > 1; --width) {
    CFont trial;
    CreateFace(trial, width, weight);
    CFont* old = dc.SelectObject(&trial);
    const bool fits = dc.GetTextExtent(text).cx <= room;
    dc.SelectObject(old);
    if (fits) break;
  }
  CreateFace(font, width, weight);
}

}  // namespace controltext
