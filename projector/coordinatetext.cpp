/*
 * Converts between the entry fields' text and positions in arc-seconds. ParseEntryNumber reads a
 * single field, the two Entry functions build arc-seconds from one or three fields, and the two
 * text functions turn arc-seconds back into field text.
 */
#include "projector/coordinatetext.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "projector/textformat.h"

namespace projector {

namespace {
std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}
}  // namespace

std::optional<double> ParseEntryNumber(std::string_view text) {
  text = Trim(text);
  // from_chars takes a minus but no plus.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this check, "+-5" would reach from_chars as "-5" and be read as a number.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value outside the float range fails with an error; "inf" and "nan" parse but are refused as
  // not finite.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return static_cast<double>(value);
}

std::optional<double> DecimalEntryToSeconds(std::string_view degrees) {
  const std::optional<double> value = ParseEntryNumber(degrees);
  if (!value) return std::nullopt;
  return *value * 3600.0;
}

std::optional<double> DegMinSecEntryToSeconds(std::string_view degrees, std::string_view minutes,
                                              std::string_view seconds) {
  const std::optional<double> deg = ParseEntryNumber(degrees);
  const std::optional<double> min = ParseEntryNumber(minutes);
  const std::optional<double> sec = ParseEntryNumber(seconds);
  if (!deg || !min || !sec) return std::nullopt;
  // signbit also catches "-0", so "-0", "30", "0" gives (-0*60 - 30)*60 - 0 = -1800.
  const double sign = std::signbit(*deg) ? -1.0 : 1.0;
  return (*deg * 60 + sign * *min) * 60 + sign * *sec;
}

std::string SecondsToDecimalText(double seconds) { return FormatText("%3.5f", seconds / 3600); }

DegMinSecText SecondsToDegMinSecText(double seconds) {
  const long long hundredths = std::llround(std::fabs(seconds) * 100);
  // A value that rounds to zero, such as -0.001, shows as "0" rather than "-0".
  const bool negative = seconds < 0 && hundredths > 0;
  const long long degrees = hundredths / 360000;
  const long long minutes = hundredths % 360000 / 6000;
  // For -45015: hundredths 4501500 give degrees 12, minutes 181500/6000 = 30 and rest 1500/100 =
  // 15.00, shown as "-12", "30", "15.00".
  const double rest = static_cast<double>(hundredths % 6000) / 100;
  return {FormatText("%s%lld", negative ? "-" : "", degrees), FormatText("%lld", minutes),
          FormatText("%2.2f", rest)};
}

}  // namespace projector
