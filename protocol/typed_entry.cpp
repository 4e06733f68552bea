/*
 * Turns what an operator typed into the text a field takes, or refuses it and names the field's
 * largest value. Quantities and factors are parsed, passed through the field's formatting rule and
 * then compared with the typed number, so that a clamp or a moved point shows up as a refusal.
 * Counts and wait times get a plain range check, while digital scaling accepts its clamp.
 */
#include "protocol/typed_entry.h"

#include <cmath>
#include <optional>

#include "protocol/number_text.h"
#include "protocol/numeric_rules.h"

namespace {

constexpr int kMaxPlaces = 6;
constexpr int kMaxWaitSeconds = 20;
// A value so large that every rule gives its field's largest value for it.
constexpr std::string_view kHuge = "1e99";

int Decimals(const std::string& text) {
  const std::size_t point = text.find('.');
  return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

// The rule kept the value up to rounding in its last decimal: it neither
// moved the point nor clamped. Single precision, as the rules work.
bool OnlyRounded(double typed, const std::string& ruled) {
  // The text must read as a number, since the result is dereferenced directly. Typed 12.346 ruled
  // to 12.35 differs by 0.004, within the half unit of 0.005; 1234567 ruled to 999999 is far
  // outside it.
  const double kept = *ReadWholeNumber(ruled);
  const double halfUnit = 0.5 * std::pow(10.0, -Decimals(ruled));
  const double slack = std::fabs(typed) * 1e-7;  // the float the rules hold
  return std::fabs(kept - typed) <= halfUnit + slack;
}

TypedEntry Accepted(std::string text) { return {true, std::move(text), {}}; }
TypedEntry Refused(std::string largest) { return {false, {}, std::move(largest)}; }

std::optional<int> WholeNumber(std::string_view typed) {
  std::optional<double> value = ReadWholeNumber(typed);
  // The bound keeps the cast within int and also stops infinity, which equals its own floor. A
  // typed 2.0 passes as 2.
  if (!value || *value != std::floor(*value) || std::fabs(*value) > 1e9) return std::nullopt;
  return static_cast<int>(*value);
}

int DigitCount(const std::string& text) {
  int digits = 0;
  for (char c : text) digits += c >= '0' && c <= '9';
  return digits;
}

// Without a known count of decimals the value keeps the decimals it needs,
// rounded to the six digits the field carries.
TypedEntry EnterFreeQuantity(double value) {
  const std::string largest(kMaxPlaces, '9');
  std::string text;
  // Drops decimals until at most six digits remain, a leading zero included: 1234.5678 ends as
  // 1234.57 at two places.
  for (int places = kMaxPlaces; places >= 0; --places) {
    text = PrintFixed(value, places);
    // Without the guard, 100 printed with no decimals would shrink to 1.
    if (places > 0) text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    if (DigitCount(text) <= kMaxPlaces) break;
  }
  if (DigitCount(text) > kMaxPlaces || !OnlyRounded(value, text)) return Refused(largest);
  return Accepted(std::move(text));
}

}  // namespace

TypedEntry EnterQuantity(std::string_view typed, int places) {
  std::optional<double> value = ReadWholeNumber(typed);
  if (places < 0 || places > kMaxPlaces) {
    if (!value || !std::isfinite(*value)) return Refused(std::string(kMaxPlaces, '9'));
    return EnterFreeQuantity(*value);
  }
  // Asking the rule itself for its largest value keeps the refusal in step with the number of
  // places.
  const std::string largest = FitFixedPlaces(kHuge, places);
  if (!value || !std::isfinite(*value)) return Refused(largest);
  const std::string plain = PrintFixed(*value, -1);
  std::string ruled = FitFixedPlaces(plain, places);
  if (!OnlyRounded(*value, ruled)) return Refused(largest);
  return Accepted(std::move(ruled));
}

TypedEntry EnterFactor(std::string_view typed) {
  const std::string largest = FormatSixDigits(kHuge);
  std::optional<double> value = ReadWholeNumber(typed);
  if (!value || !std::isfinite(*value) || *value < 0) return Refused(largest);
  std::string ruled = FormatSixDigits(PrintFixed(*value, -1));
  if (!OnlyRounded(*value, ruled)) return Refused(largest);
  return Accepted(std::move(ruled));
}

TypedEntry EnterPlaceCount(std::string_view typed) {
  std::optional<int> count = WholeNumber(typed);
  if (!count || *count < 0 || *count > kMaxPlaces) return Refused(std::to_string(kMaxPlaces));
  return Accepted(std::to_string(*count));
}

TypedEntry EnterWaitTime(std::string_view typed) {
  std::optional<int> seconds = WholeNumber(typed);
  if (!seconds || *seconds < 0 || *seconds > kMaxWaitSeconds) return Refused(std::to_string(kMaxWaitSeconds));
  return Accepted(std::to_string(*seconds));
}

TypedEntry EnterDigitalScaling(std::string_view typed) {
  std::optional<double> value = ReadWholeNumber(typed);
  if (!value) return Refused(FormatDigitalScaling(kHuge));
  // There is no OnlyRounded check here, because a larger value becoming the maximum is accepted.
  // Infinity goes in as kHuge to be clamped the same way.
  return Accepted(FormatDigitalScaling(std::isfinite(*value) ? PrintFixed(*value, -1) : std::string(kHuge)));
}
