// The instrument's 10-byte value field: encoding settings, decoding them,
// and showing live readings.

#include "protocol/value_field.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "protocol/number_text.h"
#include "protocol/numeric_rules.h"

namespace {

std::string AsText(const uint8_t* field) {
  return std::string(reinterpret_cast<const char*>(field), kValueFieldSize);
}

// A field written from ten characters: eight digits, point, sign.
std::array<uint8_t, kValueFieldSize> Field(std::string_view bytes) {
  std::array<uint8_t, kValueFieldSize> field{};
  for (std::size_t i = 0; i < kValueFieldSize; ++i) field[i] = static_cast<uint8_t>(bytes[i]);
  return field;
}

struct EncodeCase {
  const char* text;
  const char* field;  // digits, point, sign
};

TEST(EncodeNumber, KeepsEightSignificantDigits) {
  const EncodeCase cases[] = {
      {"0", "0000000000"},
      {"-0", "0000000000"},
      {"abc", "0000000000"},
      {"1e99", "0000000000"},    // not a single-precision value: 0
      {"0.5", "0500000000"},
      {"1", "1000000000"},
      {"12.345", "1234500010"},
      {"-12.345", "1234500011"},
      {"1234567.8", "1234567860"},
      {"12345678", "1234567870"},
      {"12345677", "1234567870"},  // the half is added, then narrowed to single
      {"0.0000001", "0000000100"},
      // Nine integer digits do not fit: the largest field, sign kept.
      {"99999999", "9999999970"},  // 10^8 in single precision
      {"-123456789", "9999999971"},
      {"1e30", "9999999970"},
  };
  for (const auto& c : cases) {
    uint8_t field[kValueFieldSize];
    EncodeNumber(field, c.text);
    EXPECT_EQ(AsText(field), c.field) << '"' << c.text << '"';
  }
}

TEST(EncodeText, PutsTheLastDigitIntoByteFive) {
  const EncodeCase cases[] = {
      {"12.5", "0001250040"},
      {"-12.5", "0001250041"},
      {".5", "0000050040"},
      {"7.", "0000070050"},
      {"-3", "0000030051"},
      {"", "0000000050"},
      {"-", "0000000051"},
      {"0.00", "0000000030"},
      {"123456", "1234560050"},
      {"-0.05000", "0050000001"},
      // Beyond six digits the layout shifts right, keeping the magnitude.
      {"1234567", "1234560060"},
      {"12345.67", "1234560040"},
      {"12345678", "1234560070"},
      {".123456", "0123450000"},
      {"0.050000", "0050000000"},
      {"10000.00", "1000000040"},
      // Nine integer digits do not fit: the largest field, sign kept.
      {"123456789", "9999999970"},
      {"-123456789", "9999999971"},
  };
  for (const auto& c : cases) {
    uint8_t field[kValueFieldSize];
    EncodeText(field, c.text);
    EXPECT_EQ(AsText(field), c.field) << '"' << c.text << '"';
  }
}

TEST(EncodeText, NeverWritesOutsideTheField) {
  constexpr std::size_t kGuard = 16;
  constexpr uint8_t kGuardByte = 0xA5;
  const std::string texts[] = {
      "1234567890123",
      "-99999999999999.5",
      ".000000000001",
      "0.0000005",
      "1.2.3.4.5.6.7.8.9",
      std::string(200, '7'),
      "." + std::string(200, '3'),
      std::string(200, '.'),
      std::string(100, 'x') + ".5",
  };
  for (const auto& text : texts) {
    std::array<uint8_t, kGuard + kValueFieldSize + kGuard> buffer;
    buffer.fill(kGuardByte);
    uint8_t* const field = buffer.data() + kGuard;
    EncodeText(field, text);
    for (std::size_t i = 0; i < kGuard; ++i) {
      ASSERT_EQ(buffer[i], kGuardByte) << text;
      ASSERT_EQ(buffer[kGuard + kValueFieldSize + i], kGuardByte) << text;
    }
    for (std::size_t i = 0; i < 8; ++i) EXPECT_TRUE(field[i] >= '0' && field[i] <= '9') << text;
    EXPECT_TRUE(field[8] >= '0' && field[8] <= '7') << text;
  }
}

TEST(DecodeField, PrintsTheSettingWithSixDecimals) {
  const EncodeCase cases[] = {
      {"1234500010", "12.345000"},
      {"0001250040", "12.500000"},
      {"0001250041", "-12.500000"},
      {"0001250042", "12.500000"},   // only '1' exactly is negative
      {"1234567870", "12345678.000000"},
      {"00000123:0", "123.000000"},  // point index 10: no point
      {"00012500A0", "0.012500"},    // low bits of 'A' are 1
      {"0000000000", "0.000000"},
      {"12x4567870", "12.000000"},   // garbage ends the number
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeField(Field(c.text).data()), c.field) << c.text;
  }
}

TEST(FormatReading, ShowsLiveReadings) {
  const EncodeCase cases[] = {
      {"0001234550", "0.12345"},
      {"0001234500", "12345"},
      {"000123455A", "-0.12345"},    // low bits of 'A' are 1
      {"0000000020", "0.00"},
      {"0000000000", "0"},
      {"0000000080", "0"},           // point beyond the digits
      {"9999999900", "HIGH"},
      {"9999999901", "-HIGH"},
      {"9999999910", "9999999.9"},
      {"  /0123400", "1234"},        // padding below '0' is dropped
      {"0000012770", "0.0000127"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatReading(Field(c.text).data()), c.field) << c.text;
  }
}

TEST(ValueField, ArbitraryBytesStayInsideTheField) {
  // Exactly ten bytes on the heap, so a sanitizer build sees any overread.
  auto field = std::make_unique<uint8_t[]>(kValueFieldSize);
  for (int control = 0; control < 256; ++control) {
    for (std::size_t i = 0; i < kValueFieldSize; ++i) {
      field[i] = static_cast<uint8_t>(control * 7 + i * 31);
    }
    field[8] = static_cast<uint8_t>(control);
    field[9] = static_cast<uint8_t>(255 - control);
    const std::string reading = FormatReading(field.get());
    EXPECT_LE(reading.size(), 10u);
    const std::string setting = DecodeField(field.get());
    ASSERT_GE(setting.size(), 8u);
    EXPECT_EQ(setting[setting.size() - 7], '.') << setting;
  }
}

// Canonical text written with EncodeText reads back as the same value
// (0 to 5 places; six places leave no room for a sixth significant digit).
TEST(ValueField, CanonicalTextSurvivesTheRoundTrip) {
  const char* typed[] = {"1234.567", "-1234.5", "0.5", "-0.5", "99999.99", "12.7",
                         "-123456", "0.000012", "7", "0"};
  for (int places = 0; places <= 5; ++places) {
    for (const char* text : typed) {
      const std::string canonical = FormatFixedPlaces(text, places);
      uint8_t field[kValueFieldSize];
      EncodeText(field, canonical);
      EXPECT_EQ(DecodeField(field), PrintFixed(ReadSingle(canonical), 6))
          << canonical << " from \"" << text << "\" at " << places;
    }
  }
}

}  // namespace
