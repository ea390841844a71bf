// Reference-point positions as the user types and reads them: decimal
// degrees, or degrees, minutes and seconds. Positions are kept in
// arc-seconds, north and east positive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace projector {

// Shown when an entry field holds something that is not a number.
inline constexpr const char* kNotANumberText = "Please enter a number.";

// A decimal number as the entry fields take it: blanks around it and a
// leading sign allowed, read into a 32-bit float (so only about seven
// significant digits survive). Nothing for empty text, trailing garbage,
// infinities and NaN.
std::optional<double> ParseEntryNumber(std::string_view text);

// Decimal degrees to arc-seconds.
std::optional<double> DecimalEntryToSeconds(std::string_view degrees);
// Degrees, minutes and seconds to arc-seconds. Minutes and seconds are
// typed without a sign and take the sign of the degrees, "-0" included, so
// that positions between 0 and -1 degree can be entered.
std::optional<double> DegMinSecEntryToSeconds(std::string_view degrees, std::string_view minutes,
                                              std::string_view seconds);

// Decimal degrees with five decimals.
std::string SecondsToDecimalText(double seconds);

struct DegMinSecText {
  std::string degrees;  // signed, "-0" for a position between 0 and -1 degree
  std::string minutes;
  std::string seconds;  // two decimals
};
// Rounded to hundredths of a second first, so a value just below a full
// minute shows as the next minute rather than as 60.00 seconds.
DegMinSecText SecondsToDegMinSecText(double seconds);

}  // namespace projector
