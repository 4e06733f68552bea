// A parameter's text, as the pages show it, back into the settings block,
// and the order in which the pages write the parameters.

#include "protocol/parameter_entry.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "protocol/frames.h"
#include "protocol/settings_parameters.h"
#include "protocol/value_field.h"
#include "protocol/write_order.h"

namespace {

InstrumentSettings Block(int batchPlaces) {
  InstrumentSettings s;
  s.batchDecimalPlaces = static_cast<uint8_t>(batchPlaces);
  return s;
}

struct EntryCase {
  uint8_t code;
  const char* text;
  bool taken;
  const char* shown;  // the parameter's text afterwards, when taken
};

const EntryCase kEntryCases[] = {
    {param::kBatchScale, "2.000000", true, "2.000000"},
    {param::kBatchScale, "0.5", true, "0.500000"},
    {param::kBatchScale, "1234567", false, ""},  // seven integer digits do not fit the display
    {param::kBatchScale, "-2", false, ""},       // a factor has no sign
    {param::kBatchQuantity, "250.000000", true, "250.000000"},
    {param::kBatchQuantity, "-12.5", true, "-12.500000"},
    {param::kBatchQuantity, "1.234", false, ""},  // three decimals in two places
    {param::kBatchQuantity, "abc", false, ""},
    {param::kBatchQuantity, "12abc", false, ""},  // a leading number is not enough
    {param::kBatchQuantity, "1e3", false, ""},
    {param::kBatchQuantity, "", false, ""},
    {param::kDigitalScaling, "0.25", true, "0.250000"},
    {param::kDigitalScaling, "1.5", false, ""},  // at most 1
    {param::kScaleMode, "1", true, "1"},
    {param::kScaleMode, "2", false, ""},  // two choices
    {param::kAnalogueMode, "6", true, "6"},
    {param::kSensitivity, "63", true, "63"},
    {param::kSensitivity, "64", false, ""},
    {param::kBatchDecimals, "6", true, "6"},
    {param::kBatchDecimals, "7", false, ""},
    {param::kBatchDecimals, "1.0", false, ""},
    {param::kWaitTime, "20", true, "20"},
    {param::kWaitTime, "21", false, ""},
    {param::kWaitTime, "-1", false, ""},
};

TEST(ParameterEntry, TakesWhatThePagesSendAndRefusesWhatTheirRulesWouldChange) {
  for (const EntryCase& c : kEntryCases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.code)) + " \"" + c.text + "\"");
    const SettingsParameter* p = FindSettingsParameter(c.code);
    ASSERT_NE(p, nullptr);
    InstrumentSettings s = Block(2);
    const std::string before = ParameterText(*p, s);
    EXPECT_EQ(StoreParameterText(*p, c.text, s), c.taken);
    EXPECT_EQ(ParameterText(*p, s), c.taken ? std::string(c.shown) : before);
  }
}

// A quantity follows the decimal places the block holds: the places are
// stored first, as the pages write them first.
TEST(ParameterEntry, QuantitiesTakeTheBlocksDecimalPlaces) {
  const SettingsParameter& quantity = *FindSettingsParameter(param::kBatchQuantity);
  InstrumentSettings one = Block(1);
  EXPECT_FALSE(StoreParameterText(quantity, "12.25", one));
  InstrumentSettings two = Block(2);
  ASSERT_TRUE(StoreParameterText(quantity, "12.25", two));
  // Sent as the page sends it: the text in the batch places.
  ValueBytes field{};
  EncodeText(field.data(), "12.25");
  EXPECT_EQ(two.batchQuantity, field);
}

// Every parameter a page shows is written by exactly one page, once.
TEST(WriteOrder, EveryParameterBelongsToOnePage) {
  std::map<uint8_t, int> seen;
  for (const PageWrites& page : kPageWriteOrder)
    for (uint8_t code : page.codes) ++seen[code];
  for (const SettingsParameter& p : SettingsParameters()) {
    EXPECT_EQ(seen[p.code], 1) << p.code;
    seen.erase(p.code);
  }
  EXPECT_TRUE(seen.empty());
}

}  // namespace
