#include "pages/setting_names.h"

#include "protocol/frames.h"
#include "resources/strings.h"

namespace {

struct NamedSetting {
  uint8_t code;
  const char16_t* name;
};
constexpr NamedSetting kSettingNames[] = {
    {param::kInputType, u"input type"},
    {param::kSensitivity, u"sensitivity"},
    {param::kScaleMode, u"scale mode"},
    {param::kBatchScale, u"batch scale factor"},
    {param::kBatchDecimals, u"batch decimal places"},
    {param::kBatchQuantity, u"batch quantity"},
    {param::kBatchDirection, u"batch direction"},
    {param::kTotalScale, u"total scale factor"},
    {param::kTotalDecimals, u"total decimal places"},
    {param::kPrebatch, u"prebatch quantity"},
    {param::kCorrectionMode, u"batch correction mode"},
    {param::kCorrectionValue, u"batch correction value"},
    {param::kRateFactor, u"rate factor"},
    {param::kRateDecimals, u"rate decimal places"},
    {param::kRateOffset, u"rate offset"},
    {param::kAlarm1High, u"alarm 1 low/high choice"},
    {param::kAlarm1Level, u"alarm 1 level"},
    {param::kAlarm2High, u"alarm 2 low/high choice"},
    {param::kAlarm2Level, u"alarm 2 level"},
    {param::kUpdateTime, u"update time"},
    {param::kWaitTime, u"wait time"},
    {param::kDigitalScaling, u"digital scaling"},
    {param::kAnalogueMode, u"analogue output mode"},
    {param::kAnalogueReference, u"analogue output reference"},
    {param::kAnalogueFullScale, u"analogue output full scale"},
    {param::kStreamEnd, u"end of the settings group"},
};


}  // namespace

int WriteEndString(WriteEnd end) {
  switch (end) {
    case WriteEnd::kNotAnswering: return kWriteUnansweredString;
    case WriteEnd::kDisconnected: return kWriteDisconnectedString;
    case WriteEnd::kNotBuilt: return kWriteNotBuiltString;
    default: return kWriteRefusedString;
  }
}

std::u16string SettingName(uint8_t code) {
  for (const NamedSetting& s : kSettingNames)
    if (s.code == code) return s.name;
  return u"setting";
}

std::u16string FormatMessage(int stringId, const std::u16string& a, const std::u16string& b, const std::u16string& c) {
  // One pass, so that a value holding "%2" stays as it is.
  const std::u16string pattern = LoadString(stringId);
  const std::u16string* values[] = {&a, &b, &c};
  std::u16string text;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] >= u'1' && pattern[i + 1] <= u'3') {
      text += *values[pattern[++i] - u'1'];
    } else {
      text += pattern[i];
    }
  }
  return text;
}
