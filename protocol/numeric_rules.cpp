#include "protocol/numeric_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "protocol/number_text.h"

// Pages normalise a field on focus loss and again before sending, so every
// result must come back unchanged from a second pass: a value is shifted only
// while it has integer digits to give up, and a value that still does not fit
// after rounding is clamped to the largest one the field holds, never divided.

namespace {

// Character positions on the instrument's display.
constexpr long long kPositions = 6;

// Decimals of "%f", whose integer part decides how many positions a value needs.
constexpr int kPlainPlaces = 6;

// Highest decimal-places count the display accepts.
constexpr int kMaxPlaces = 6;

// The value field holds six digits; a value below 1 spends one on its "0".
constexpr int kFieldDigits = 6;

constexpr int kMaxWaitSeconds = 20;
constexpr float kMaxScaling = 1.0f;
constexpr int kScalingPlaces = 5;

int DigitCount(const std::string& text) {
  int n = 0;
  for (char c : text) n += c >= '0' && c <= '9';
  return n;
}

// Characters in front of the point of a printed value (all of it without one).
long long IntegerChars(const std::string& printed) {
  return static_cast<long long>(std::min(printed.find('.'), printed.size()));
}

// Characters in front of the point of the value printed like "%f": a leading
// minus counts, and so does the single 0 of a value below 1.
long long IntegerChars(float value) { return IntegerChars(PrintFixed(value, kPlainPlaces)); }

// Integer digits of the magnitude without leading zeros: 0 below 1, so that
// shifting stops at the first significant digit.
long long SignificantIntegerDigits(float value) {
  const double whole = std::floor(std::fabs(static_cast<double>(value)));
  return whole < 1.0 ? 0 : static_cast<long long>(PrintFixed(whole, 0).size());
}

// Whether the printed value is below 1 in magnitude, shown as "0." or "-0.".
bool ShowsNoWholePart(const std::string& printed) {
  const std::size_t zero = printed.find_first_not_of('-');
  return zero < printed.size() && printed[zero] == '0' &&
         (zero + 1 == printed.size() || printed[zero + 1] == '.');
}

// Moves the point left by `places`: the power of ten in double from the
// integer exponent, the quotient rounded back to single precision.
float ShiftPoint(float value, long long places) {
  return static_cast<float>(value / std::pow(10.0, static_cast<double>(places)));
}

// Whether a printed value keeps to `room` integer characters; a value below
// 1 keeps its "0" or "-0" whatever the room.
bool Fits(const std::string& printed, long long room) {
  return IntegerChars(printed) <= room || ShowsNoWholePart(printed);
}

// The largest magnitude with this sign that fits with `places` decimals:
// 10^digits less one unit of the last decimal ("9999.99", "-0.99999"). With
// a negative count (six decimals beside seven or more integer digits) that
// value may round up to 10^digits in single precision; the float just below
// it is then a whole number and the largest that fits.
std::string Largest(bool negative, int places, long long room) {
  const int printed = places < 0 ? kPlainPlaces : places;
  const long long digits = std::max(room - (negative ? 1 : 0), 0LL);
  const double limit = std::pow(10.0, static_cast<double>(std::min(digits, 39LL))) -
                       std::pow(10.0, -printed);
  float magnitude = static_cast<float>(std::min(limit, double{std::numeric_limits<float>::max()}));
  std::string text = PrintFixed(negative ? -magnitude : magnitude, printed);
  if (Fits(text, room)) return text;
  magnitude = std::nextafter(magnitude, 0.0f);
  return PrintFixed(negative ? -magnitude : magnitude, printed);
}

}  // namespace

std::string FormatFixedPlaces(std::string_view text, int places) {
  // The display shows at most six decimals; the places field never gives
  // more, and a larger count must not build an endless text.
  places = std::min(places, kMaxPlaces);
  // Integer characters left beside the decimals; 64-bit so that any count works.
  const long long room = kPositions - places;

  float value = ReadSingleOrInfinity(text);
  if (std::isnan(value)) value = 0.0f;
  if (std::isinf(value)) return Largest(std::signbit(value), places, room);

  const long long chars = IntegerChars(value);
  if (chars > room) {
    value = ShiftPoint(value, std::min(chars - room, SignificantIntegerDigits(value)));
  }
  const std::string result = PrintFixed(value, places);
  // Rounding to the decimals can carry into one more integer digit.
  return Fits(result, room) ? result : Largest(std::signbit(value), places, room);
}

std::string FormatSixDigits(std::string_view text) {
  float value = std::fabs(ReadSingleOrInfinity(text));
  if (std::isnan(value)) value = 0.0f;
  if (std::isinf(value)) return Largest(false, 0, kPositions);

  const long long chars = IntegerChars(value);
  std::string result;
  if (chars <= kPositions) {
    result = PrintFixed(value, static_cast<int>(kPositions - chars));
    // A carry (9.999999 to 10.00000) gives up one decimal for the new digit.
    const long long rounded = IntegerChars(result);
    if (rounded > chars && rounded <= kPositions) {
      result = PrintFixed(value, static_cast<int>(kPositions - rounded));
    }
  } else {
    result = PrintFixed(ShiftPoint(value, chars - kPositions), 0);
  }
  if (IntegerChars(result) > kPositions) return Largest(false, 0, kPositions);
  return result;
}

std::string FormatPlaceCount(std::string_view text) {
  const int count = std::min(ReadInteger(text), kMaxPlaces);
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, count);
  return std::string(buffer, result.ptr);
}

std::string FitFixedPlaces(std::string_view text, int places) {
  if (places < 0 || places > kFieldDigits) places = kFieldDigits;
  std::string fitted = FormatFixedPlaces(text, places);
  for (int p = places; p > 0 && DigitCount(fitted) > kFieldDigits; --p) fitted = FormatFixedPlaces(text, p - 1);
  return fitted;
}

std::string FormatWaitTime(std::string_view text) {
  return std::to_string(std::clamp(ReadInteger(text), 0, kMaxWaitSeconds));
}

std::string FormatDigitalScaling(std::string_view text) {
  // Beyond single precision (1e99) is above 1.0 like any other large value.
  return PrintFixed(std::min(std::fabs(ReadSingleOrInfinity(text)), kMaxScaling), kScalingPlaces);
}
