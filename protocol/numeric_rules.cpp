#include "protocol/numeric_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "protocol/number_text.h"

namespace {

// Character positions on the instrument's display.
constexpr long long kPositions = 6;

// Decimals of "%f", whose integer part decides how many positions a value needs.
constexpr int kPlainPlaces = 6;

// Highest decimal-places count the display accepts.
constexpr int kMaxPlaces = 6;

// Characters in front of the point of the value printed like "%f": a leading
// minus counts, and so does the single 0 of a value below 1.
long long IntegerChars(float value) {
  const std::string text = PrintFixed(value, kPlainPlaces);
  return static_cast<long long>(text.find('.'));
}

// Moves the point left by `places`: the power of ten in double from the
// integer exponent, the quotient rounded back to single precision.
float ShiftPoint(float value, long long places) {
  return static_cast<float>(value / std::pow(10.0, static_cast<double>(places)));
}

}  // namespace

std::string FormatFixedPlaces(std::string_view text, int places) {
  float value = ReadSingle(text);
  // Integer characters left beside the decimals; 64-bit so that any count works.
  const long long room = kPositions - places;
  const long long chars = IntegerChars(value);
  if (chars > room) value = ShiftPoint(value, chars - room);
  return PrintFixed(value, places);
}

std::string FormatSixDigits(std::string_view text) {
  float value = std::fabs(ReadSingle(text));
  const long long chars = IntegerChars(value);
  if (chars <= kPositions) return PrintFixed(value, static_cast<int>(kPositions - chars));
  value = ShiftPoint(value, chars - kPositions);
  return PrintFixed(value, 0);
}

std::string FormatPlaceCount(std::string_view text) {
  const int count = std::min(ReadInteger(text), kMaxPlaces);
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, count);
  return std::string(buffer, result.ptr);
}
