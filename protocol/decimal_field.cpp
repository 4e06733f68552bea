#include "protocol/decimal_field.h"

#include <algorithm>

namespace {

constexpr std::size_t kDigitCount = 8;
constexpr std::size_t kPointByte = 8;
constexpr std::size_t kSignByte = 9;
constexpr uint8_t kLowBits = 0x0F;
constexpr uint8_t kNegative = '1';
// EncodeText's layout: the last digit in byte 5.
constexpr std::size_t kQuantityLastDigit = 5;

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Integer and fraction digits, leading and trailing zeros dropped.
struct Decimal {
  bool negative = false;
  std::string whole;     // empty for a value below 1
  std::string fraction;  // empty for a whole number
};

std::optional<Decimal> Parse(std::string_view text) {
  Decimal d;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) d.negative = text[i++] == '-';
  const std::size_t wholeStart = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  std::string_view whole = text.substr(wholeStart, i - wholeStart);
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    const std::size_t start = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    fraction = text.substr(start, i - start);
  }
  if (i != text.size() || (whole.empty() && fraction.empty())) return std::nullopt;
  whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
  fraction = fraction.substr(0, fraction.find_last_not_of('0') + 1);
  d.whole = whole;
  d.fraction = fraction;
  if (d.whole.empty() && d.fraction.empty()) d.negative = false;  // -0 is 0
  return d;
}

std::string Print(const Decimal& d) {
  std::string text = d.negative ? "-" : "";
  text += d.whole.empty() ? "0" : d.whole;
  if (!d.fraction.empty()) text += "." + d.fraction;
  return text;
}

}  // namespace

std::optional<std::string> ExactFieldText(const uint8_t field[kValueFieldSize]) {
  if (!IsSettingField(field)) return std::nullopt;
  // The point follows digit index (byte 8 & 0x0F); after index 7 there is no fraction.
  const std::size_t point = field[kPointByte] & kLowBits;
  std::string text(field[kSignByte] == kNegative ? "-" : "");
  text.append(reinterpret_cast<const char*>(field), point + 1);
  text.push_back('.');
  text.append(reinterpret_cast<const char*>(field) + point + 1, kDigitCount - point - 1);
  text.push_back('0');  // "12345678." is no plain decimal; a zero fraction is
  return CanonicalDecimal(text);
}

std::optional<std::string> CanonicalDecimal(std::string_view text) {
  std::optional<Decimal> d = Parse(text);
  if (!d) return std::nullopt;
  return Print(*d);
}

bool SameDecimal(std::string_view a, std::string_view b) {
  std::optional<std::string> x = CanonicalDecimal(a);
  std::optional<std::string> y = CanonicalDecimal(b);
  if (x && y) return *x == *y;
  return !x && !y && a == b;
}

bool EncodeExact(uint8_t field[kValueFieldSize], std::string_view decimal, FieldLayout layout) {
  std::optional<Decimal> d = Parse(decimal);
  if (!d) return false;
  // A value below 1 still has the digit in front of the point.
  const std::string whole = d->whole.empty() ? "0" : d->whole;
  const std::size_t digits = whole.size() + d->fraction.size();
  if (digits > kDigitCount) return false;

  // Where the digits begin: factors from byte 0; quantities end in byte 5
  // unless that leaves too little room in front of it or behind it.
  std::size_t first = 0;
  if (layout == FieldLayout::kQuantity) {
    const std::size_t lastAtFive = kQuantityLastDigit + 1;
    first = digits <= lastAtFive ? lastAtFive - digits : 0;
  }
  uint8_t out[kValueFieldSize];
  std::fill_n(out, kValueFieldSize, uint8_t{'0'});
  std::size_t at = first;
  for (char c : whole) out[at++] = static_cast<uint8_t>(c);
  const std::size_t point = at - 1;
  for (char c : d->fraction) out[at++] = static_cast<uint8_t>(c);
  out[kPointByte] = static_cast<uint8_t>('0' + point);
  out[kSignByte] = d->negative ? kNegative : '0';
  std::copy_n(out, kValueFieldSize, field);
  return true;
}
