// The printed values of the sliders: a face of the controls' own (default
// height, a given character width) narrowed until the text fits its room,
// so that no digit is cut at the face's edge or lies under a thumb.
#pragma once

#include <string>

#include "platform/gdi.h"

class CDC;

namespace controltext {

// Creates into font the controls' face (default height) of the given
// character width and weight.
void CreateFace(CFont& font, int width, int weight);

// Creates into font the face of `weight` with the widest character width
// from `width` down (1 at the least) at which text is at most room pixels
// wide on dc.
void CreateFittingFont(CFont& font, CDC& dc, const std::string& text, int room, int width, int weight);

// Prints text centred in band (across and down, not clipped) in the face
// of `weight`, narrowed from `width` as CreateFittingFont narrows it to
// the band's width. Narrowed far enough, a heavy face's strokes come out
// one pixel wide like the plain face's; it is then struck twice, a pixel
// apart, so the value keeps the weight of the control's other texts (the
// extra pixel counts in the fit).
void DrawFittedText(CDC& dc, const std::string& text, const CRect& band, int width, int weight);

}  // namespace controltext
