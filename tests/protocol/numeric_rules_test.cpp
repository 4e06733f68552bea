// Reading and printing numbers, and the rules that rewrite typed numbers
// into the six-position form the instrument's display can show.

#include "protocol/numeric_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <clocale>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <string_view>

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
    {"5", 3, "5.000"},
    {"", 3, "0.000"},
    {"abc", 2, "0.00"},
    {"1234.57", 2, "1234.57"},
    {"10000.00", 2, "1000.00"},
    // The shifted value is single precision: 10001.650390625, not 10001.65.
    {"100016.5", 1, "10001.7"},
    {"-0.004", 2, "-0.00"},
    // The point never moves past the first significant digit: a value below
    // 1 keeps its digits even where "0" or "-0" alone fills the room.
    {"-0.5", 5, "-0.50000"},
    {"-1.5", 5, "-0.15000"},
    {"0.5", 6, "0.500000"},
    {"0.123", 6, "0.123000"},
    {"123", 6, "0.123000"},
    {"-123", 6, "-0.123000"},
    {"0.0000005", 6, "0.000000"},  // 4.99999987e-7 in single precision
    // Rounding that carries past the room clamps to the largest value the
    // field holds with that sign, at every count of places.
    {"999999.5", 0, "999999"},
    {"99999.99", 1, "99999.9"},
    {"99999.99", 2, "9999.99"},
    {"9999.999", 2, "9999.99"},
    {"999.9999", 3, "999.999"},
    {"99.99999", 4, "99.9999"},
    {"9.999999", 5, "9.99999"},
    {"0.9999999", 6, "0.999999"},
    {"-99999.9", 0, "-99999"},
    {"-99999.99", 2, "-999.99"},
    {"-9.999999", 4, "-9.9999"},
    {"-0.999999", 5, "-0.99999"},
    {"-9.999999", 5, "-0.99999"},
    {"-0.9999999", 6, "-0.999999"},
    // Beyond single precision clamps the same way; below it reads as 0.
    {"1e99", 2, "9999.99"},
    {"-1e99", 2, "-999.99"},
    {"1e400", 0, "999999"},
    {"-1e400", 6, "-0.999999"},
    {"1e-400", 2, "0.00"},
    {"-1e-400", 2, "-0.00"},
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
    {"52428853", "524288"},  // 524288.53 rounded to single precision first
    {"1000000", "100000"},
    {"12.5000", "12.5000"},
    // A carry inside six positions gives up a decimal for the new digit.
    {"9.999999", "10.0000"},
    {"99999.99", "100000"},
    {"0.9999999", "1.00000"},
    // A carry past six positions clamps, also after a shift.
    {"999999.7", "999999"},
    {"9999999", "999999"},
    {"1e99", "999999"},
    {"-1e99", "999999"},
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

// Every result is also checked to come back unchanged from a second pass,
// as pages normalise on focus loss and again before sending.
void CheckRules() {
  for (const auto& c : kFixedPlacesCases) {
    EXPECT_EQ(FormatFixedPlaces(c.text, c.places), c.expected)
        << '"' << c.text << "\" at " << c.places;
    EXPECT_EQ(FormatFixedPlaces(c.expected, c.places), c.expected) << "again at " << c.places;
  }
  for (const auto& c : kSixDigitsCases) {
    EXPECT_EQ(FormatSixDigits(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(FormatSixDigits(c.expected), c.expected) << "again";
  }
  for (const auto& c : kPlaceCountCases) {
    EXPECT_EQ(FormatPlaceCount(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(NumberText, ReadsAndPrintsNumbers) { CheckReading(); }

TEST(NumericRules, RewriteTypedTextIntoSixPositions) { CheckRules(); }

// Digit runs beyond even double precision: the magnitude, not the length of
// the run, decides between clamping and 0.
TEST(NumericRules, LongDigitRunsClampOrReadZeroByMagnitude) {
  const std::string zeros(400, '0');
  const struct {
    std::string text;
    const char* expected;
  } cases[] = {
      {"1" + zeros, "9999.99"},
      {"-1" + zeros, "-999.99"},
      {zeros + "5e400", "9999.99"},       // leading zeros add no magnitude
      {zeros + "5e-350", "0.00"},
      {"0." + zeros + "1", "0.00"},       // 1e-401
      {"-1" + zeros + "e-800", "-0.00"},  // 1e-400
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFixedPlaces(c.text, 2), c.expected) << c.text.substr(0, 8) << "...";
  }
}

// Counts the places field never yields, as a caller might still pass them:
// below 0 six decimals, above 6 as 6; never an overflow or a huge text.
TEST(NumericRules, ExtremePlaceCountsStayBounded) {
  constexpr int kLowest = std::numeric_limits<int>::min();
  constexpr int kHighest = std::numeric_limits<int>::max();
  EXPECT_EQ(FormatFixedPlaces("12.5", kLowest), "12.500000");
  for (const int places : {7, 400, kHighest}) {
    const std::string result = FormatFixedPlaces("12.5", places);
    ASSERT_LE(result.size(), 8u) << "at " << places;  // before printing a huge text
    EXPECT_EQ(result, "0.125000") << "at " << places;
  }
  for (const int places : {kLowest, -40, -1, 7, kHighest}) {
    for (const char* text : {"1e99", "-1e99", "3.4e38", "-3.4e38", "99999999"}) {
      EXPECT_LE(FormatFixedPlaces(text, places).size(), 48u) << text << " at " << places;
    }
  }
}

// Typed texts of every kind: numbers with sign, point and exponent, nines
// just short of a carry, tiny fractions, long digit runs and stray characters.
std::string RandomText(std::mt19937& rng) {
  const auto pick = [&rng](std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(rng);
  };
  const auto digits = [&](std::size_t count) {
    std::string run;
    for (std::size_t i = 0; i < count; ++i) run.push_back(static_cast<char>('0' + pick(10)));
    return run;
  };

  std::string text;
  switch (pick(5)) {
    case 0:
      if (pick(3) == 0) text += pick(2) == 0 ? "-" : "+";
      text += digits(pick(9));
      if (pick(2) == 0) text += "." + digits(pick(9));
      if (pick(4) == 0) {
        text += pick(2) == 0 ? "e" : "e-";
        text += std::to_string(pick(4) == 0 ? pick(500) : pick(12));
      }
      break;
    case 1:  // 9999.995, -0.9999996, 999999.7
      if (pick(2) == 0) text += "-";
      text += std::string(pick(8), '9') + "." + std::string(pick(8), '9') + digits(pick(3));
      break;
    case 2:  // 0.0000005
      text += pick(2) == 0 ? "0." : "-0.";
      text += std::string(pick(9), '0') + digits(1 + pick(3));
      break;
    case 3:
      text = digits(20 + pick(400));
      text.insert(pick(text.size()), ".");
      break;
    default: {
      static constexpr std::string_view kStray = " +-.eE0123456789x,";
      for (std::size_t i = pick(12); i > 0; --i) text += kStray[pick(kStray.size())];
    }
  }
  if (pick(8) == 0) text += "x7";
  return text;
}

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Exactly `places` decimals; at most 6 - places integer characters, the
// sign included, except that a value below 1 always keeps its "0" or "-0".
void ExpectFixedShape(const std::string& result, int places) {
  const std::size_t point = result.find('.');
  const std::string whole = result.substr(0, point);
  const std::string decimals = point == std::string::npos ? "" : result.substr(point + 1);
  EXPECT_EQ(point == std::string::npos, places == 0) << result;
  EXPECT_EQ(decimals.size(), static_cast<std::size_t>(places)) << result;
  EXPECT_TRUE(AllDigits(decimals)) << result;
  const std::string_view magnitude =
      std::string_view(whole).substr(!whole.empty() && whole[0] == '-' ? 1 : 0);
  EXPECT_TRUE(!magnitude.empty() && AllDigits(magnitude)) << result;
  EXPECT_TRUE(whole.size() <= static_cast<std::size_t>(6 - places) || magnitude == "0")
      << result << " at " << places;
}

// Six digits with the point anywhere between them, never a sign.
void ExpectSixDigitsShape(const std::string& result) {
  const std::size_t point = result.find('.');
  std::string digits = result;
  if (point != std::string::npos) digits.erase(point, 1);
  EXPECT_EQ(digits.size(), 6u) << result;
  EXPECT_TRUE(AllDigits(digits)) << result;
  EXPECT_NE(point, 0u) << result;
}

// Pages normalise on focus loss and again before sending: a second pass must
// never change what the first one produced.
TEST(NumericRules, NormalisingTwiceEqualsOnce) {
  std::mt19937 rng(20240611);
  for (int i = 0; i < 20000; ++i) {
    const std::string text = RandomText(rng);
    for (int places = 0; places <= 6; ++places) {
      const std::string once = FormatFixedPlaces(text, places);
      ASSERT_EQ(FormatFixedPlaces(once, places), once)
          << '"' << text << "\" at " << places;
      ExpectFixedShape(once, places);
    }
    const std::string once = FormatSixDigits(text);
    ASSERT_EQ(FormatSixDigits(once), once) << '"' << text << '"';
    ExpectSixDigitsShape(once);
    if (HasFailure()) FAIL() << "from \"" << text << '"';
  }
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
