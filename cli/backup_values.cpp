#include "cli/backup_values.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "protocol/number_text.h"

namespace {

// "%f" prints six decimals.
constexpr int kSinglePlaces = 6;
// The field's eight digits; the point goes after the first at the earliest.
constexpr int kMaxFieldDecimals = 7;
constexpr double kNineDigits = 1e9;
// Digits, flags and places are small; a longer whole number is none of them.
constexpr std::size_t kMaxDigitChars = 3;
constexpr std::size_t kDigitBytes = 8;
constexpr std::size_t kPointByte = 8;
constexpr std::size_t kSignByte = 9;

bool HoldsAll(const std::string& decimal) {
  uint8_t field[kValueFieldSize];
  return EncodeExact(field, decimal, FieldLayout::kQuantity);  // both layouts hold the same values
}

// "%f"'s form of a magnitude: digits, a point and six decimals.
bool SixDecimals(std::string_view text) {
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos || point == 0 || text.size() - point - 1 != kSinglePlaces) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i != point && (text[i] < '0' || text[i] > '9')) return false;
  return true;
}

// n × 10^-decimals as a decimal text.
std::string Scaled(long long n, int decimals) {
  std::string digits = std::to_string(n);
  if (decimals == 0) return digits;
  const auto width = static_cast<std::size_t>(decimals);
  if (digits.size() <= width) digits.insert(0, width + 1 - digits.size(), '0');
  digits.insert(digits.size() - width, ".");
  return *CanonicalDecimal(digits);
}

// The earlier backups read a field's digits into single precision (through
// a double, as ReadSingle does) and printed that with "%f". Every value of
// eight digits whose single-precision value is the one the text shows is
// a value the field may have held; only when there is just one is it known.
std::optional<std::string> OnlyValuePrintedAs(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (!SixDecimals(text)) return std::nullopt;
  const float single = ReadSingle(text);
  if (!std::isfinite(single) || PrintFixed(single, kSinglePlaces) != text) return std::nullopt;

  // The decimals that round to it lie between the midpoints to its neighbours.
  const double low = (double{single} + std::nextafter(single, 0.0f)) / 2;
  const double high = (double{single} + std::nextafter(single, INFINITY)) / 2;
  std::set<std::string> values;
  for (int decimals = 0; decimals <= kMaxFieldDecimals; ++decimals) {
    const double scale = std::pow(10.0, decimals);
    if (high * scale >= kNineDigits) break;  // these have more digits than the field
    const auto first = static_cast<long long>(std::floor(low * scale)) - 1;
    const auto last = static_cast<long long>(std::ceil(high * scale)) + 1;
    for (long long n = std::max(first, 0LL); n <= last; ++n) {
      std::string value = Scaled(n, decimals);
      if (HoldsAll(value) && ReadSingle(value) == single) values.insert(std::move(value));
    }
  }
  if (values.size() != 1) return std::nullopt;
  return (negative ? "-" : "") + *values.begin();
}

}  // namespace

std::optional<std::string> BackupFieldValue(std::string_view text) {
  std::optional<std::string> value = CanonicalDecimal(text);
  if (!value) return std::nullopt;
  if (HoldsAll(*value)) return value;
  return OnlyValuePrintedAs(text);
}

std::optional<int> BackupDigit(std::string_view text) {
  std::optional<std::string> value = CanonicalDecimal(text);
  if (!value || value->find_first_not_of("0123456789") != std::string::npos || value->size() > kMaxDigitChars) {
    return std::nullopt;
  }
  return std::stoi(*value);
}

FieldLayout LayoutOf(const SettingsParameter& p) {
  return p.rule == EntryRule::kFactor || p.rule == EntryRule::kScaling ? FieldLayout::kFactor
                                                                       : FieldLayout::kQuantity;
}

std::string ComparableValue(char code, const std::string& text) {
  const SettingsParameter* p = FindSettingsParameter(static_cast<uint8_t>(code));
  std::optional<std::string> value = p && p->value ? BackupFieldValue(text) : CanonicalDecimal(text);
  return value.value_or(text);
}

std::string DescribeField(const ValueBytes& field) {
  auto shown = [](uint8_t byte) {
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') return std::string(1, static_cast<char>(byte));
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    return std::string(escaped);
  };
  std::string digits;
  for (std::size_t i = 0; i < kDigitBytes; ++i) digits += shown(field[i]);
  return "digits \"" + digits + "\", point '" + shown(field[kPointByte]) + "', sign '" + shown(field[kSignByte]) + "'";
}
