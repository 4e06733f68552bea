#include "protocol/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

namespace {

// Decimals printed when the count is negative, as "%.*f" does.
constexpr int kDefaultPlaces = 6;

// Room for the integer digits of the largest double, a sign and a point.
constexpr std::size_t kFixedOverhead =
    std::numeric_limits<double>::max_exponent10 + 1 + 2;

// White space as the C locale knows it; never the process locale.
constexpr bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool IsSign(char c) { return c == '+' || c == '-'; }

std::size_t SkipSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  return i;
}

std::size_t SkipDigits(std::string_view text, std::size_t i) {
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i;
}

// Power of ten of the leading significant digit, plus one, of a mantissa
// whose integer digits end at `point`: 1 for 5.2, 3 for 123, -1 for 0.05.
// Only its sign matters, so the digit counts need no exact bound.
std::int64_t DecimalExponent(std::string_view mantissa, std::size_t point) {
  const std::size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return 0;
  if (first < point) return static_cast<std::int64_t>(point - first);
  return -static_cast<std::int64_t>(first - point - 1);
}

}  // namespace

float ReadSingleOrInfinity(std::string_view text) {
  std::size_t i = SkipSpace(text);
  bool negative = false;
  if (i < text.size() && IsSign(text[i])) {
    negative = text[i] == '-';
    ++i;
  }

  // Mantissa: digits, optional point and fraction; at least one digit.
  const std::size_t mantissa = i;
  i = SkipDigits(text, i);
  const std::size_t wholeEnd = i;
  std::size_t digits = i - mantissa;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fraction = i + 1;
    i = SkipDigits(text, fraction);
    digits += i - fraction;
  }
  if (digits == 0) return 0.0f;
  const std::size_t mantissaEnd = i;

  // The exponent only counts when digits follow it: "1e" and "1e+" read 1.
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    const bool negativeExponent = j < text.size() && text[j] == '-';
    if (j < text.size() && IsSign(text[j])) ++j;
    if (j < text.size() && IsDigit(text[j])) {
      i = SkipDigits(text, j);
      exponent = ReadInteger(text.substr(j, i - j));
      if (negativeExponent) exponent = -exponent;
    }
  }

  // The scan above already fixed the extent, so from_chars sees only an
  // unsigned decimal number and never a word such as inf or nan.
  double value = 0.0;
  const char* const first = text.data() + mantissa;
  const char* const last = text.data() + i;
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on both overflow and underflow;
    // the magnitude's decimal exponent tells which one it was.
    const bool huge = DecimalExponent(text.substr(mantissa, mantissaEnd - mantissa),
                                      wholeEnd - mantissa) + exponent > 0;
    value = huge ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc{} || end != last) {
    return 0.0f;
  }
  return static_cast<float>(negative ? -value : value);
}

std::optional<double> ReadWholeNumber(std::string_view text) {
  std::size_t i = SkipSpace(text);
  std::size_t end = text.size();
  while (end > i && IsSpace(text[end - 1])) --end;
  text = text.substr(i, end - i);
  bool negative = false;
  if (!text.empty() && IsSign(text.front())) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars takes no sign of its own here, and never a word such as inf.
  if (text.empty() || !(IsDigit(text.front()) || text.front() == '.')) return std::nullopt;
  double value = 0.0;
  const auto [last, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (last != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Overflow or underflow: the float reading tells which.
    value = std::isinf(ReadSingleOrInfinity(text)) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

float ReadSingle(std::string_view text) {
  const float single = ReadSingleOrInfinity(text);
  return std::isfinite(single) ? single : 0.0f;
}

bool IsPlainDecimal(std::string_view text) {
  std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  const std::size_t whole = SkipDigits(text, i);
  if (whole == i) return false;
  if (whole == text.size()) return true;
  if (text[whole] != '.') return false;
  const std::size_t fraction = SkipDigits(text, whole + 1);
  return fraction > whole + 1 && fraction == text.size();
}

int ReadInteger(std::string_view text) {
  constexpr std::int64_t kMax = std::numeric_limits<int>::max();
  constexpr std::int64_t kMin = std::numeric_limits<int>::min();

  std::size_t i = SkipSpace(text);
  bool negative = false;
  if (i < text.size() && IsSign(text[i])) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate the magnitude, stopping growth once past the 32-bit range so
  // that any number of digits is safe.
  std::int64_t magnitude = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    if (magnitude <= kMax + 1) magnitude = magnitude * 10 + (text[i] - '0');
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  return static_cast<int>(std::clamp(value, kMin, kMax));
}

std::string PrintFixed(double value, int places) {
  if (places < 0) places = kDefaultPlaces;
  std::string out(kFixedOverhead + static_cast<std::size_t>(places), '\0');
  // std::to_chars with a precision is "%.*f" in the C locale, correctly rounded.
  const auto result = std::to_chars(out.data(), out.data() + out.size(), value,
                                    std::chars_format::fixed, places);
  out.resize(static_cast<std::size_t>(result.ptr - out.data()));
  return out;
}
