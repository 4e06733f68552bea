/*
 * Holds the table that describes every settings parameter: where its value lives in the block,
 * which entry rule applies and which other parameter gives its decimals. Display and entry code
 * look a row up by code, then reach the block through the row's member pointers, so they need no
 * code of their own for a single parameter. DigitInRange and HoldsKnownValue answer from the same
 * row whether the stored value can be used.
 */
#include "protocol/settings_parameters.h"

#include <algorithm>

#include "protocol/decimal_field.h"
#include "protocol/frames.h"
#include "protocol/value_field.h"

namespace {

using S = InstrumentSettings;
using R = EntryRule;

// The highest index of each choice the pages offer.
constexpr int kTwoChoices = 1;       // multiply/divide, up/down, off/auto, low/high
// Indexes count from 0 and the limit is itself allowed, so four input types give 3.
constexpr int kLastInputType = 3;    // standard, medium, high sensitivity, reed
constexpr int kLastOutputMode = 6;   // OFF, 0-5V, 1-5V, 0-10V, 2-10V, 0-20mA, 4-20mA
constexpr int kLastUpdateTime = 4;   // 100 ms, 250 ms, 500 ms, 1 s, 3 s
constexpr int kMaxSensitivity = 63;  // the trackbar's range
// This limit and the wait limit below are repeated in numeric_rules.cpp. Entry goes by those and
// DigitInRange by these, so change both together, or a value could be accepted on one side and
// refused on the other.
constexpr int kMaxPlaces = 6;        // the display's six positions
constexpr int kMaxWaitSeconds = 20;

// Columns: code, name, digit member, value member, presence flag, rule, highest digit, code of the
// places parameter. Each row sets exactly one of the two members; users test digit and otherwise
// follow value, so one of them must be set. Rows that share a presence flag, such as alarm 1 high
// and its level, are marked present together. Quantities of the rate, alarms and analogue output
// take the rate's decimals, those of the batch take the batch's.
constexpr SettingsParameter kParameters[] = {
    {param::kInputType, "input type", &S::inputType, nullptr, &S::inputTypePresent, R::kIndex, kLastInputType, 0},
    {param::kScaleMode, "scale mode", &S::scaleMode, nullptr, &S::scaleModePresent, R::kIndex, kTwoChoices, 0},
    {param::kRateFactor, "rate factor", nullptr, &S::rateFactor, &S::rateFactorPresent, R::kFactor, 0, 0},
    {param::kRateDecimals, "rate decimal places", &S::rateDecimalPlaces, nullptr, &S::rateFactorPresent,
     R::kPlaceCount, kMaxPlaces, 0},
    {param::kRateOffset, "rate offset", nullptr, &S::rateOffset, &S::rateOffsetPresent, R::kQuantity, 0,
     param::kRateDecimals},
    {param::kTotalScale, "total scale factor", nullptr, &S::totalScaleFactor, &S::totalScalePresent, R::kFactor, 0,
     0},
    {param::kTotalDecimals, "total decimal places", &S::totalDecimalPlaces, nullptr, &S::totalScalePresent,
     R::kPlaceCount, kMaxPlaces, 0},
    {param::kAlarm1High, "alarm 1 high", &S::alarm1High, nullptr, &S::alarm1Present, R::kIndex, kTwoChoices, 0},
    {param::kAlarm1Level, "alarm 1 level", nullptr, &S::alarm1Level, &S::alarm1Present, R::kQuantity, 0,
     param::kRateDecimals},
    {param::kAlarm2High, "alarm 2 high", &S::alarm2High, nullptr, &S::alarm2Present, R::kIndex, kTwoChoices, 0},
    {param::kAlarm2Level, "alarm 2 level", nullptr, &S::alarm2Level, &S::alarm2Present, R::kQuantity, 0,
     param::kRateDecimals},
    {param::kAnalogueMode, "analogue output mode", &S::analogueMode, nullptr, &S::analogueOutputPresent, R::kIndex,
     kLastOutputMode, 0},
    {param::kAnalogueReference, "analogue reference", nullptr, &S::analogueReference, &S::analogueOutputPresent,
     R::kQuantity, 0, param::kRateDecimals},
    {param::kAnalogueFullScale, "analogue full scale", nullptr, &S::analogueFullScale, &S::analogueOutputPresent,
     R::kQuantity, 0, param::kRateDecimals},
    {param::kDigitalScaling, "digital scaling", nullptr, &S::digitalScaling, &S::digitalScalingPresent, R::kScaling,
     0, 0},
    {param::kWaitTime, "wait time", &S::waitTime, nullptr, &S::waitTimePresent, R::kWaitTime, kMaxWaitSeconds, 0},
    {param::kUpdateTime, "update time", &S::updateTime, nullptr, &S::updateTimePresent, R::kIndex, kLastUpdateTime,
     0},
    {param::kBatchScale, "batch scale factor", nullptr, &S::batchScaleFactor, &S::batchScalePresent, R::kFactor, 0,
     0},
    {param::kBatchDecimals, "batch decimal places", &S::batchDecimalPlaces, nullptr, &S::batchScalePresent,
     R::kPlaceCount, kMaxPlaces, 0},
    {param::kBatchDirection, "batch direction", &S::batchDirection, nullptr, &S::batchScalePresent, R::kIndex,
     kTwoChoices, 0},
    {param::kPrebatch, "prebatch quantity", nullptr, &S::prebatchQuantity, &S::prebatchPresent, R::kQuantity, 0,
     param::kBatchDecimals},
    {param::kBatchQuantity, "batch quantity", nullptr, &S::batchQuantity, &S::batchScalePresent, R::kQuantity, 0,
     param::kBatchDecimals},
    {param::kCorrectionMode, "batch correction mode", &S::batchCorrectionMode, nullptr, &S::batchCorrectionPresent,
     R::kIndex, kTwoChoices, 0},
    {param::kCorrectionValue, "correction value", nullptr, &S::correctionValue, &S::batchCorrectionPresent,
     R::kQuantity, 0, param::kBatchDecimals},
    {param::kSensitivity, "sensitivity", &S::sensitivity, nullptr, &S::sensitivityPresent, R::kIndex,
     kMaxSensitivity, 0},
};

// Comparing with >= also refuses equal codes. Lookup returns the first match, so a second row with
// the same code could never be found.
constexpr bool InCodeOrder() {
  for (std::size_t i = 1; i < std::size(kParameters); ++i)
    if (kParameters[i - 1].code >= kParameters[i].code) return false;
  return true;
}
// A row added out of order stops the build here.
static_assert(InCodeOrder());

}  // namespace

std::span<const SettingsParameter> SettingsParameters() { return kParameters; }

// The pointer leads into the constant table and stays valid for the whole run. An unknown code
// gives null, which callers must test before using the row.
const SettingsParameter* FindSettingsParameter(uint8_t code) {
  auto found = std::find_if(std::begin(kParameters), std::end(kParameters),
                            [code](const SettingsParameter& p) { return p.code == code; });
  return found == std::end(kParameters) ? nullptr : &*found;
}

// False for a value parameter, whose highest of 0 means nothing. Both ends count: a wait time of
// 20 passes, 21 does not.
bool DigitInRange(const SettingsParameter& p, int value) { return p.digit && value >= 0 && value <= p.highest; }

// Judges the stored content alone and does not consult the presence flag. A value field counts as
// known when ExactFieldText can decode it.
bool HoldsKnownValue(const SettingsParameter& p, const InstrumentSettings& s) {
  if (p.digit) return DigitInRange(p, s.*(p.digit));
  return ExactFieldText((s.*(p.value)).data()).has_value();
}
