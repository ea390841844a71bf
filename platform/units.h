// The unit of lengths a user has chosen, as the documents store it: the
// number of metres in one display unit (1 for metres, 0.3048 for feet).
#pragma once

namespace platform {

// Any factor below a half metre per unit is feet; the rest is metres.
inline bool IsFeetUnit(double metresPerUnit) { return metresPerUnit < 0.5; }

}  // namespace platform
