/*
 * Offers feet then meter, the order of kFeet and kMeter, with OK only.
 */
#include "projector/dialogselunit.h"

namespace projector {

CDialogSelunit::CDialogSelunit(QWidget* parent)
    : CChoiceDialog(parent, "Select Unit", IDC_COMBO, {"Feet", "Meter"}, false, QSize(202, 114)) {}

}  // namespace projector
