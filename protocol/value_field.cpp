#include "protocol/value_field.h"

#include <algorithm>
#include <cmath>

#include "protocol/number_text.h"

namespace {

constexpr std::size_t kDigitCount = 8;  // bytes 0-7
constexpr std::size_t kPointByte = 8;
constexpr std::size_t kSignByte = 9;

constexpr uint8_t kZero = '0';
constexpr uint8_t kNegative = '1';  // sign byte; '0' (positive) is the cleared state
constexpr uint8_t kLowBits = 0x0F;  // point and sign characters are read by their low four bits

// Point index of a number with all eight digits in front of the point.
constexpr long long kLastPointIndex = kDigitCount - 1;

// EncodeNumber scales the value up until it has eight integer digits, at
// most seven times, and rounds it to a whole number below 10^8.
constexpr float kEightDigits = 10'000'000.0f;
constexpr float kNineDigits = 100'000'000.0f;
constexpr int kMaxScaleSteps = 7;

// EncodeText puts the text's last digit into byte 5; bytes 6 and 7 stay 0.
constexpr long long kTextLastDigit = 5;
constexpr long long kTextDigitRoom = kTextLastDigit + 1;

// The instrument's own "HIGH" pattern for a live reading that overflowed.
constexpr std::string_view kOverflowDigits = "99999999";

// Decimals of "%f".
constexpr int kPlainPlaces = 6;

void Clear(uint8_t field[kValueFieldSize]) { std::fill_n(field, kValueFieldSize, kZero); }

// Nine integer digits do not fit: the largest value the field holds, with
// the sign the caller has already set.
void WriteLargest(uint8_t field[kValueFieldSize]) {
  std::fill_n(field, kDigitCount, uint8_t{'9'});
  field[kPointByte] = static_cast<uint8_t>(kZero + kLastPointIndex);
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void EncodeNumber(uint8_t field[kValueFieldSize], std::string_view text) {
  float value = ReadSingle(text);
  Clear(field);
  if (value == 0.0f) return;  // also -0
  if (value < 0.0f) {
    field[kSignByte] = kNegative;
    value = -value;
  }

  int steps = 0;
  while (value < kEightDigits && steps < kMaxScaleSteps) {
    value = value * 10.0f;  // rounded to single precision at every step
    ++steps;
  }
  // The half is added in double, the sum narrowed to single before the
  // fraction is dropped: an odd value between 2^23 and 2^24 ties and rounds
  // up to the even one.
  const float whole = std::trunc(static_cast<float>(static_cast<double>(value) + 0.5));
  if (whole >= kNineDigits) {
    WriteLargest(field);
    return;
  }

  auto digits = static_cast<uint32_t>(whole);
  for (std::size_t i = kDigitCount; digits != 0 && i-- > 0; digits /= 10) {
    field[i] = static_cast<uint8_t>(kZero + digits % 10);
  }
  field[kPointByte] = static_cast<uint8_t>(kZero + kLastPointIndex - steps);
}

void EncodeText(uint8_t field[kValueFieldSize], std::string_view text) {
  Clear(field);
  if (!text.empty() && text.front() == '-') {
    field[kSignByte] = kNegative;
    text.remove_prefix(1);
  }

  // Walk from the last character: digit i (0 = last) belongs in byte 5 - i,
  // and a '.' with j characters after it puts the point after byte 5 - j.
  // Every character counts in j, digits and others alike; with several
  // points the first one in the text wins.
  long long digitCount = 0;
  long long point = kTextLastDigit;
  const auto length = static_cast<long long>(text.size());
  for (long long j = 0; j < length; ++j) {
    const char c = text[static_cast<std::size_t>(length - 1 - j)];
    if (IsDigit(c)) {
      ++digitCount;
    } else if (c == '.') {
      point = kTextLastDigit - j;
    }
  }

  // Bytes 0-5 hold six digits. More digits, or a point in front of byte 0,
  // shift the layout right so the most significant digits and the magnitude
  // are kept; the least significant ones fall off.
  const long long shift = std::max({0LL, digitCount - kTextDigitRoom, -point});
  point += shift;
  if (point > kLastPointIndex) {
    WriteLargest(field);
    return;
  }

  long long digit = 0;
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    if (!IsDigit(*it)) continue;
    const long long position = kTextLastDigit - digit + shift;
    if (position <= kTextLastDigit) field[position] = static_cast<uint8_t>(*it);
    ++digit;
  }
  field[kPointByte] = static_cast<uint8_t>(kZero + point);
}

std::string DecodeField(const uint8_t field[kValueFieldSize]) {
  const std::size_t point = field[kPointByte] & kLowBits;
  std::string text;
  text.reserve(kDigitCount + 1);
  for (std::size_t i = 0; i < kDigitCount; ++i) {
    text.push_back(static_cast<char>(field[i]));
    if (i == point) text.push_back('.');
  }
  // Bytes that are not digits simply end the number.
  float value = ReadSingle(text);
  if (field[kSignByte] == kNegative) value = -value;
  return PrintFixed(value, kPlainPlaces);
}

bool IsSettingField(const uint8_t field[kValueFieldSize]) {
  for (std::size_t i = 0; i < kDigitCount; ++i)
    if (!IsDigit(static_cast<char>(field[i]))) return false;
  const uint8_t point = field[kPointByte];
  const uint8_t sign = field[kSignByte];
  return point >= kZero && point <= kZero + kLastPointIndex && (sign == kZero || sign == kNegative);
}

bool IsReadingField(const uint8_t field[kValueFieldSize]) {
  bool digits = false;
  for (std::size_t i = 0; i < kDigitCount; ++i) {
    const bool digit = IsDigit(static_cast<char>(field[i]));
    if (!digit && (digits || field[i] >= kZero)) return false;
    digits = digits || digit;
  }
  return true;
}

std::string FormatReading(const uint8_t field[kValueFieldSize]) {
  // Readings carry the number of decimal places; the point follows byte 7 - p.
  const int places = field[kPointByte] & kLowBits;
  const int point = static_cast<int>(kLastPointIndex) - places;
  const bool negative = (field[kSignByte] & kLowBits) == (kNegative & kLowBits);

  std::string out;
  if (negative) out.push_back('-');
  bool written = false;
  for (int i = 0; i < static_cast<int>(kDigitCount); ++i) {
    const uint8_t byte = field[i];
    // Leading zeros and padding below '0' are dropped, except at the point.
    if (!written && byte <= kZero && i != point) continue;
    out.push_back(static_cast<char>(byte));
    written = true;
    if (i == point && i < static_cast<int>(kLastPointIndex)) out.push_back('.');
  }
  if (!written && !negative) out.assign(1, '0');

  if (out == kOverflowDigits) return "HIGH";
  if (out.size() == kOverflowDigits.size() + 1 && out.front() == '-' &&
      std::string_view(out).substr(1) == kOverflowDigits) {
    return "-HIGH";
  }
  return out;
}
