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

}  // namespace controltext
