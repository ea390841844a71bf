/*
 * Offers the two entry forms, in kDecimalDegree then kDegreeMinuteSecond order, with OK and
 * Cancel.
 */
#include "projector/dialoginputoptions.h"

namespace projector {

CDialogInputoptions::CDialogInputoptions(QWidget* parent)
    : CChoiceDialog(parent, "Input Options", IDC_COMBO, {"Decimal Degree", "Degree::Minute::Second"},
                    true, QSize(220, 146)) {}

}  // namespace projector
