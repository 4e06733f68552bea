// Setting fields as exact decimals, typed numbers against their fields, and
// what a page shows and writes for values the instrument reports.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "protocol/decimal_field.h"
#include "protocol/frames.h"
#include "protocol/numeric_rules.h"
#include "protocol/parameter_display.h"
#include "protocol/settings_parameters.h"
#include "protocol/typed_entry.h"
#include "protocol/value_field.h"

namespace {

// Ten characters as a value field.
ValueBytes Field(std::string_view text) {
  ValueBytes field{};
  for (std::size_t i = 0; i < kValueFieldSize && i < text.size(); ++i) field[i] = static_cast<uint8_t>(text[i]);
  return field;
}

// Every layout the instrument may report reads as its exact value, and
// back into a field of its kind gives the same value.
TEST(DecimalField, FieldsReadAndWriteExactly) {
  struct Case {
    const char* field;
    std::optional<const char*> exact;
  };
  const Case cases[] = {
      {"1234567030", "1234.567"},     // never 1234.567017
      {"9000000040", "90000"},
      {"9999999970", "99999999"},
      {"9999999900", "9.9999999"},
      {"0000000100", "0.0000001"},
      {"0001250041", "-12.5"},
      {"0000000051", "0"},            // -0 is 0
      {"9999999990", std::nullopt},   // a point character past the digits: not the tool's
      {"0001250042", std::nullopt},   // a sign character other than '0' and '1'

      {"AB00000040", std::nullopt},   // not digits: no value at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    ValueBytes field = Field(c.field);
    std::optional<std::string> exact = ExactFieldText(field.data());
    ASSERT_EQ(exact.has_value(), c.exact.has_value());
    if (!exact) continue;
    EXPECT_EQ(*exact, *c.exact);
    for (FieldLayout layout : {FieldLayout::kFactor, FieldLayout::kQuantity}) {
      ValueBytes again{};
      ASSERT_TRUE(EncodeExact(again.data(), *exact, layout));
      EXPECT_EQ(ExactFieldText(again.data()), exact);
    }
  }
}

TEST(DecimalField, ValuesCompareAsNumbersAndTooManyDigitsDoNotFit) {
  EXPECT_TRUE(SameDecimal("5", "5.000000"));
  EXPECT_TRUE(SameDecimal("7.5", "+07.500000"));
  EXPECT_TRUE(SameDecimal("-0", "0.0"));
  EXPECT_FALSE(SameDecimal("7.5", "7.05"));
  EXPECT_FALSE(SameDecimal("abc", "0"));
  ValueBytes field = Field("1234567030");
  EXPECT_FALSE(EncodeExact(field.data(), "123456789", FieldLayout::kQuantity));
  EXPECT_FALSE(EncodeExact(field.data(), "1.23456789", FieldLayout::kFactor));
  EXPECT_FALSE(EncodeExact(field.data(), "1e3", FieldLayout::kFactor));
  EXPECT_EQ(field, Field("1234567030"));  // refused: left alone
  ASSERT_TRUE(EncodeExact(field.data(), "12.5", FieldLayout::kQuantity));
  EXPECT_EQ(field, Field("0001250040"));  // as EncodeText lays it out
}

// Rounding to the field's decimals is taken; a value the field cannot hold,
// or text that is not a number as a whole, is refused with the largest
// value that fits.
TEST(TypedEntry, TakesWhatFitsAndRefusesTheRest) {
  struct Case {
    const char* typed;
    int places;  // -1: a scale factor
    std::optional<const char*> taken;
    const char* largest;
  };
  const Case cases[] = {
      {"1234.567", 2, "1234.57", ""},
      {" 5 ", 2, "5.00", ""},
      {"-123.4", 2, "-123.40", ""},
      {"1e3", 1, "1000.0", ""},
      {"123456", 2, std::nullopt, "9999.99"},
      {"123456.7", 2, std::nullopt, "9999.99"},
      {"99999.999", 2, std::nullopt, "9999.99"},
      {"9999.999", 2, std::nullopt, "9999.99"},  // rounds past the positions
      {"99999999", 0, std::nullopt, "999999"},
      {"1e99", 2, std::nullopt, "9999.99"},
      {"7.25x", 2, std::nullopt, "9999.99"},
      {"", 2, std::nullopt, "9999.99"},
      {"12,5", 2, std::nullopt, "9999.99"},  // the page takes the locale's comma first
      {"1.5", -1, "1.50000", ""},
      {"1234567", -1, std::nullopt, "999999"},
      {"-3.2", -1, std::nullopt, "999999"},
  };
  // Decimals the instrument reports beyond the display's: as many as the
  // value needs, within six digits.
  EXPECT_EQ(EnterQuantity("25", 9).text, "25");
  EXPECT_EQ(EnterQuantity("-0.1234567", 9).text, "-0.12346");
  EXPECT_FALSE(EnterQuantity("1234567", 9).accepted);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.typed << "\" at " << c.places);
    TypedEntry entry = c.places < 0 ? EnterFactor(c.typed) : EnterQuantity(c.typed, c.places);
    ASSERT_EQ(entry.accepted, c.taken.has_value());
    if (c.taken) EXPECT_EQ(entry.text, *c.taken);
    else EXPECT_EQ(entry.largest, c.largest);
  }
  EXPECT_FALSE(EnterPlaceCount("7").accepted);
  EXPECT_FALSE(EnterPlaceCount("-2").accepted);
  EXPECT_EQ(EnterPlaceCount("06").text, "6");
  EXPECT_FALSE(EnterWaitTime("21").accepted);
  EXPECT_FALSE(EnterWaitTime("2.5").accepted);
  EXPECT_EQ(EnterWaitTime("20").text, "20");
  // Digital scaling keeps its rule: above 1.0 becomes 1.0, also beyond
  // single precision.
  EXPECT_EQ(EnterDigitalScaling("1e99").text, "1.00000");
  EXPECT_EQ(FormatDigitalScaling("1e99"), "1.00000");
  EXPECT_FALSE(EnterDigitalScaling("abc").accepted);
}

// What a page shows before the operator touches anything: the instrument's
// value, rounded at most; nothing for a value the page cannot show.
TEST(ParameterDisplay, ShowsTheInstrumentsValueNeverAnotherMagnitude) {
  InstrumentSettings s;
  s.batchDecimalPlaces = 2;
  s.batchQuantity = Field("9000000040");
  s.batchScaleFactor = Field("1234567870");
  s.rateFactor = Field("AB00000040");
  s.inputType = 5;
  s.sensitivity = 63;
  const SettingsParameter& quantity = *FindSettingsParameter(param::kBatchQuantity);
  EXPECT_EQ(ShownPlaces(quantity, s), 2);
  EXPECT_EQ(ShownParameterText(quantity, s, 2), "90000.00");
  EXPECT_EQ(ShownParameterText(*FindSettingsParameter(param::kBatchScale), s, -1), "12345678");
  EXPECT_EQ(ShownParameterText(*FindSettingsParameter(param::kRateFactor), s, -1), "");
  EXPECT_EQ(ShownParameterText(*FindSettingsParameter(param::kInputType), s, -1), "");
  EXPECT_EQ(ShownParameterText(*FindSettingsParameter(param::kSensitivity), s, -1), "63");
  s.batchDecimalPlaces = 9;  // a count the display has not: the value as it is
  EXPECT_EQ(ShownPlaces(quantity, s), -1);
  EXPECT_EQ(ShownParameterText(quantity, s, -1), "90000");
}

// A field that is not digits builds no frame, and live readings whose digits
// are not digits are no readings.
TEST(WriteFrames, OnlyWholeFieldsAreBuilt) {
  uint8_t frame[kMinFrameBuffer];
  EXPECT_EQ(BuildValueWrite(frame, param::kBatchQuantity, Field("0001250040").data()), 13);
  EXPECT_EQ(BuildValueWrite(frame, param::kBatchQuantity, Field("AB01250040").data()), 0);
  EXPECT_EQ(BuildDigitWrite(frame, param::kInputType, -1), 0);
  EXPECT_TRUE(IsReadingField(Field("0001234552").data()));
  EXPECT_TRUE(IsReadingField(Field("  01234552").data()));  // padding in front
  EXPECT_FALSE(IsReadingField(Field("AB00001220").data()));
  EXPECT_FALSE(IsReadingField(Field("0001 34552").data()));
}

}  // namespace
