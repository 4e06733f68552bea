/*
 * Turns what the settings block holds into the text a page starts with. ShownPlaces finds the
 * decimal count for a quantity, and ShownParameterText takes such a count, prints a digit directly
 * or decodes a value field, then rounds by the entry rule. A digit out of range or an undecodable
 * field gives the empty text.
 */
#include "protocol/parameter_display.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "protocol/decimal_field.h"
#include "protocol/number_text.h"

namespace {

constexpr int kPositions = 6;
constexpr int kMaxPlaces = 6;
constexpr int kScalingPlaces = 5;

// A scale factor keeps as many decimals as fit beside its integer digits
// in six positions; a larger one shows all its integer digits.
std::string ShownFactor(double value) {
  // 12.5 has two integer digits and shows as 12.5000; 0.5 counts its 0 and shows as 0.50000. Seven
  // digits would give -1, which PrintFixed takes as six decimals, hence the floor at 0.
  const int integerDigits = static_cast<int>(PrintFixed(std::trunc(value), 0).size());
  return PrintFixed(value, std::max(kPositions - integerDigits, 0));
}

}  // namespace

int ShownPlaces(const SettingsParameter& p, const InstrumentSettings& s) {
  const SettingsParameter* places = p.placesCode ? FindSettingsParameter(p.placesCode) : nullptr;
  if (!places || !HoldsKnownValue(*places, s)) return -1;
  return s.*(places->digit);
}

std::string ShownParameterText(const SettingsParameter& p, const InstrumentSettings& s, int places) {
  if (p.digit) {
    const int digit = s.*(p.digit);
    return DigitInRange(p, digit) ? std::to_string(digit) : std::string();
  }
  const std::optional<std::string> exact = ExactFieldText((s.*(p.value)).data());
  if (!exact) return {};
  const double value = *ReadWholeNumber(*exact);
  switch (p.rule) {
    case EntryRule::kFactor:
      return ShownFactor(value);
    case EntryRule::kScaling:
      return PrintFixed(value, kScalingPlaces);
    case EntryRule::kQuantity:
      return places >= 0 && places <= kMaxPlaces ? PrintFixed(value, places) : *exact;
    default:
      return *exact;
  }
}
