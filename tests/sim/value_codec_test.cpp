#include "sim/value_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace sim {
namespace {

std::string Str(const ValueField& f) { return std::string(f.begin(), f.end()); }

ValueField Field(std::string_view s) {
  ValueField f{};
  std::copy_n(s.begin(), f.size(), f.begin());
  return f;
}

TEST(SettingFieldTest, EncodesInTheFormTheToolWrites) {
  struct Case {
    const char* text;
    FieldStyle style;
    const char* field;
  } cases[] = {
      {"1", FieldStyle::kFactor, "1000000000"},        {"12.345", FieldStyle::kFactor, "1234500010"},
      {"0.5", FieldStyle::kFactor, "0500000000"},      {"1234567.8", FieldStyle::kFactor, "1234567860"},
      {"-2.5", FieldStyle::kFactor, "2500000001"},     {"0", FieldStyle::kFactor, "0000000000"},
      {"12.5", FieldStyle::kQuantity, "0001250040"},   {"100", FieldStyle::kQuantity, "0001000050"},
      {"-3", FieldStyle::kQuantity, "0000030051"},     {".5", FieldStyle::kQuantity, "0000050040"},
      {"999999", FieldStyle::kQuantity, "9999990050"},
  };
  for (const Case& c : cases) {
    const auto f = EncodeSetting(c.text, c.style);
    ASSERT_TRUE(f) << c.text;
    EXPECT_EQ(Str(*f), c.field) << c.text;
  }
}

TEST(SettingFieldTest, RefusesWhatDoesNotFit) {
  EXPECT_FALSE(EncodeSetting("1234567", FieldStyle::kQuantity));  // seven digits
  EXPECT_FALSE(EncodeSetting("123456789", FieldStyle::kFactor));
  EXPECT_FALSE(EncodeSetting("1e3", FieldStyle::kQuantity));
  EXPECT_FALSE(EncodeSetting("abc", FieldStyle::kFactor));
  EXPECT_FALSE(EncodeSetting("", FieldStyle::kQuantity));
}

TEST(SettingFieldTest, DecodesBothForms) {
  struct Case {
    const char* field;
    double value;
  } cases[] = {
      {"1234500010", 12.345}, {"0001250040", 12.5},  {"0000030051", -3.0},
      {"1234567870", 12345678.0}, {"1234567880", 12345678.0},  // point after the last digit, or none
      {"0500000000", 0.5},
  };
  for (const Case& c : cases) {
    const auto v = DecodeSetting(Field(c.field));
    ASSERT_TRUE(v) << c.field;
    EXPECT_DOUBLE_EQ(*v, c.value) << c.field;
  }
  EXPECT_FALSE(DecodeSetting(Field("12345X0010")));
  EXPECT_FALSE(DecodeSetting(Field("0001250042")));  // sign must be '0' or '1'
}

TEST(ReadingFieldTest, CarriesPlacesAndSignAndMarksOverflow) {
  EXPECT_EQ(Str(EncodeReading(12345, 5)), "0001234550");
  EXPECT_EQ(Str(EncodeReading(-5, 0)), "0000000501");
  EXPECT_EQ(Str(EncodeReading(99999999, 2)), "9999999920");  // largest that still fits
  EXPECT_EQ(Str(EncodeReading(100000000, 2)), "9999999900");
  EXPECT_EQ(Str(EncodeReading(-100000000, 3)), "9999999901");
}

}  // namespace
}  // namespace sim
