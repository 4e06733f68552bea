// Reading and printing numbers, and the rules that rewrite typed numbers
// into the six-position form the instrument's display can show.

#include "protocol/numeric_rules.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <locale>
#include <string>

#include "protocol/number_text.h"
#include "protocol/value_field.h"

namespace {

struct SingleCase {
  const char* text;
  float expected;
};

const SingleCase kSingleCases[] = {
    {"7.25x", 7.25f},
    {"  \t-2.5", -2.5f},
    {"+4", 4.0f},
    {"-.5", -0.5f},
    {"7.", 7.0f},
    {"1e3", 1000.0f},
    {"2.5E-1", 0.25f},
    {"1e", 1.0f},           // the exponent counts only when digits follow
    {"1e+", 1.0f},
    {"0x10", 0.0f},         // no hexadecimal
    {"123456.7", 123456.703125f},
    {"99999999", 100000000.0f},
    {"3.4028234e38", FLT_MAX},
    {"", 0.0f},
    {"abc", 0.0f},
    {".", 0.0f},
    {"-", 0.0f},
    {"- 5", 0.0f},
    {"1e99", 0.0f},         // beyond single precision
    {"1e400", 0.0f},        // beyond even double precision
    {"inf", 0.0f},
    {"-infinity", 0.0f},
    {"nan", 0.0f},
};

struct IntegerCase {
  const char* text;
  int expected;
};

const IntegerCase kIntegerCases[] = {
    {"", 0},
    {"x1", 0},
    {"- 1", 0},
    {" \t-17x", -17},
    {"+5", 5},
    {"1.9", 1},
    {"2147483647", 2147483647},
    {"2147483648", 2147483647},
    {"-2147483648", -2147483647 - 1},
    {"-2147483649", -2147483647 - 1},
    {"000000000000000000000000000012", 12},
    {"99999999999999999999999999999", 2147483647},
};

struct FixedCase {
  double value;
  int places;
  const char* expected;
};

const FixedCase kFixedCases[] = {
    {1234.567, 2, "1234.57"},
    {0.125, 2, "0.12"},     // exact tie rounds to even, as printf does
    {2.5, 0, "2"},
    {-0.004, 2, "-0.00"},
    {-1.5, -1, "-1.500000"},
    {1e20, 0, "100000000000000000000"},
};

struct PlacesCase {
  const char* text;
  int places;
  const char* expected;
};

const PlacesCase kFixedPlacesCases[] = {
    {"1234.567", 2, "1234.57"},
    {"123456.78", 2, "1234.57"},
    {"-1234.5", 2, "-123.45"},
    {"-123456", 0, "-12346"},
    {"12.7", 0, "13"},
    {"1.23456", 1, "1.2"},
    {"0.5", 5, "0.50000"},
    {"-0.5", 5, "-0.05000"},  // "-0" already fills two positions
    {"5", 3, "5.000"},
    {"", 3, "0.000"},
    {"abc", 2, "0.00"},
    {"1e99", 2, "0.00"},
    // Rounding carries into a seventh position; the next pass shifts again.
    {"99999.99", 2, "10000.00"},
    {"10000.00", 2, "1000.00"},
    // The shifted value is single precision: 10001.650390625, not 10001.65.
    {"100016.5", 1, "10001.7"},
    // Canonical text stays as it is.
    {"1234.57", 2, "1234.57"},
    // Six places leave room for no integer digit, so every pass divides.
    {"0.5", 6, "0.050000"},
    {"0.050000", 6, "0.005000"},
    // A negative count allows 6 - count integer characters, six decimals.
    {"1234567.8", -1, "1234567.750000"},
    {"12345678", -1, "1234567.750000"},
};

struct TextCase {
  const char* text;
  const char* expected;
};

const TextCase kSixDigitsCases[] = {
    {"1.5", "1.50000"},
    {"12.5", "12.5000"},
    {"0.5", "0.50000"},
    {"0.000012", "0.00001"},
    {"123456", "123456"},
    {"1234567", "123457"},
    {"99999999", "100000"},
    {"-3.2", "3.20000"},
    {"1e3", "1000.00"},
    {"", "0.00000"},
    {"abc", "0.00000"},
    {"-0", "0.00000"},
    {"1e99", "0.00000"},
    {"52428853", "524288"},  // 524288.53 rounded to single precision first
    {"999999.7", "1000000"},
    {"1000000", "100000"},
    {"12.5000", "12.5000"},
};

const TextCase kPlaceCountCases[] = {
    {"", "0"}, {"3", "3"},   {"06", "6"},  {"9", "6"},
    {"12", "6"}, {"3x", "3"}, {"-2", "-2"}, {"6", "6"},
};

void CheckReading() {
  for (const auto& c : kSingleCases) {
    EXPECT_EQ(ReadSingle(c.text), c.expected) << '"' << c.text << '"';
  }
  for (const auto& c : kIntegerCases) {
    EXPECT_EQ(ReadInteger(c.text), c.expected) << '"' << c.text << '"';
  }
  for (const auto& c : kFixedCases) {
    EXPECT_EQ(PrintFixed(c.value, c.places), c.expected) << c.value << " at " << c.places;
  }
}

void CheckRules() {
  for (const auto& c : kFixedPlacesCases) {
    EXPECT_EQ(FormatFixedPlaces(c.text, c.places), c.expected)
        << '"' << c.text << "\" at " << c.places;
  }
  for (const auto& c : kSixDigitsCases) {
    EXPECT_EQ(FormatSixDigits(c.text), c.expected) << '"' << c.text << '"';
  }
  for (const auto& c : kPlaceCountCases) {
    EXPECT_EQ(FormatPlaceCount(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(NumberText, ReadsAndPrintsNumbers) { CheckReading(); }

TEST(NumericRules, RewriteTypedTextIntoSixPositions) { CheckRules(); }

TEST(NumericRules, ExtremePlaceCountsDoNotOverflow) {
  EXPECT_EQ(FormatFixedPlaces("12.5", -2147483647 - 1), "12.500000");
  EXPECT_EQ(FormatFixedPlaces("12.5", 400), std::string("0.") + std::string(400, '0'));
}

// Restores the C locale however the test ends.
class CommaLocale {
 public:
  CommaLocale() : ok_(std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
    if (ok_) std::locale::global(std::locale("de_DE.UTF-8"));
  }
  ~CommaLocale() {
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
  }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

TEST(NumericRules, SameResultsUnderCommaLocale) {
  CommaLocale locale;
  ASSERT_TRUE(locale.ok()) << "de_DE.UTF-8 is not available";
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");

  CheckReading();
  CheckRules();

  uint8_t field[kValueFieldSize];
  EncodeNumber(field, "12.345");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(field), kValueFieldSize), "1234500010");
  EXPECT_EQ(DecodeField(field), "12.345000");
}

}  // namespace
