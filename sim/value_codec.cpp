#include "sim/value_codec.h"

#include <charconv>
#include <cmath>
#include <string>

namespace sim {
namespace {

constexpr std::uint8_t kPositive = '0';
constexpr std::uint8_t kNegative = '1';
constexpr int kDigits = 8;
constexpr int kQuantityLastDigit = 5;     // byte that receives a quantity's last digit
constexpr std::int64_t kMaxEightDigits = 99'999'999;
constexpr std::int64_t kFactorFloor = 10'000'000;  // a factor is scaled up to eight digits

ValueField Zeros() {
  ValueField f;
  f.fill(wire::kDigitZero);
  return f;
}

void PutDigitsRightAligned(ValueField& f, std::int64_t value, int last_index) {
  for (int i = last_index; i >= 0 && value > 0; --i) {
    f[i] = static_cast<std::uint8_t>('0' + value % 10);
    value /= 10;
  }
}

std::optional<ValueField> EncodeFactor(double v) {
  ValueField f = Zeros();
  if (v == 0.0) return f;
  if (v < 0) {
    f[9] = kNegative;
    v = -v;
  }
  int e = 0;
  while (v < kFactorFloor && e < 7) {
    v *= 10;
    ++e;
  }
  const auto m = static_cast<std::int64_t>(v + 0.5);
  if (m > kMaxEightDigits) return std::nullopt;
  PutDigitsRightAligned(f, m, kDigits - 1);
  f[8] = static_cast<std::uint8_t>('7' - e);
  return f;
}

std::optional<ValueField> EncodeQuantity(std::string_view text) {
  ValueField f = Zeros();
  if (!text.empty() && text.front() == '-') {
    f[9] = kNegative;
    text.remove_prefix(1);
  }
  const auto point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  const std::string digits = std::string(whole) + std::string(fraction);
  if (digits.empty() || digits.size() > kQuantityLastDigit + 1) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  const int first = kQuantityLastDigit + 1 - static_cast<int>(digits.size());
  for (std::size_t i = 0; i < digits.size(); ++i) f[first + i] = static_cast<std::uint8_t>(digits[i]);
  f[8] = static_cast<std::uint8_t>('0' + kQuantityLastDigit - static_cast<int>(fraction.size()));
  return f;
}

}  // namespace

std::optional<ValueField> EncodeSetting(std::string_view text, FieldStyle style) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return style == FieldStyle::kFactor ? EncodeFactor(v) : EncodeQuantity(text);
}

std::optional<double> DecodeSetting(const ValueField& field) {
  std::int64_t digits = 0;
  for (int i = 0; i < kDigits; ++i) {
    if (field[i] < '0' || field[i] > '9') return std::nullopt;
    digits = digits * 10 + (field[i] - '0');
  }
  if (field[8] < '0' || field[8] > '9') return std::nullopt;
  if (field[9] != kPositive && field[9] != kNegative) return std::nullopt;
  const int point_after = field[8] & 0x0F;
  double v = static_cast<double>(digits);
  if (point_after < kDigits) v /= std::pow(10.0, kDigits - 1 - point_after);
  return field[9] == kNegative ? -v : v;
}

ValueField EncodeReading(std::int64_t units, int places) {
  ValueField f = Zeros();
  if (units < 0) {
    f[9] = kNegative;
    units = -units;
  }
  if (units > kMaxEightDigits) {
    units = kMaxEightDigits;
    places = 0;
  }
  PutDigitsRightAligned(f, units, kDigits - 1);
  f[8] = static_cast<std::uint8_t>('0' + places);
  return f;
}

}  // namespace sim
