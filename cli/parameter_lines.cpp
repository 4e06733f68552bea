#include "cli/parameter_lines.h"

#include <algorithm>
#include <sstream>

#include "protocol/frames.h"
#include "protocol/value_field.h"

namespace {

using S = InstrumentSettings;

// A parameter and the present byte of the group it belongs to: several
// parameters (decimal places, direction, alarm sides) arrive with a group
// whose present byte stands for all of them.
struct Parameter {
  uint8_t code;
  const char* name;
  uint8_t S::*digit;
  ValueBytes S::*value;
  uint8_t S::*present;
};

const Parameter kParameters[] = {
    {param::kInputType, "input type", &S::inputType, nullptr, &S::inputTypePresent},
    {param::kScaleMode, "scale mode", &S::scaleMode, nullptr, &S::scaleModePresent},
    {param::kRateFactor, "rate factor", nullptr, &S::rateFactor, &S::rateFactorPresent},
    {param::kRateDecimals, "rate decimal places", &S::rateDecimalPlaces, nullptr, &S::rateFactorPresent},
    {param::kRateOffset, "rate offset", nullptr, &S::rateOffset, &S::rateOffsetPresent},
    {param::kTotalScale, "total scale factor", nullptr, &S::totalScaleFactor, &S::totalScalePresent},
    {param::kTotalDecimals, "total decimal places", &S::totalDecimalPlaces, nullptr, &S::totalScalePresent},
    {param::kAlarm1High, "alarm 1 high", &S::alarm1High, nullptr, &S::alarm1Present},
    {param::kAlarm1Level, "alarm 1 level", nullptr, &S::alarm1Level, &S::alarm1Present},
    {param::kAlarm2High, "alarm 2 high", &S::alarm2High, nullptr, &S::alarm2Present},
    {param::kAlarm2Level, "alarm 2 level", nullptr, &S::alarm2Level, &S::alarm2Present},
    {param::kAnalogueMode, "analogue output mode", &S::analogueMode, nullptr, &S::analogueOutputPresent},
    {param::kAnalogueReference, "analogue reference", nullptr, &S::analogueReference, &S::analogueOutputPresent},
    {param::kAnalogueFullScale, "analogue full scale", nullptr, &S::analogueFullScale, &S::analogueOutputPresent},
    {param::kDigitalScaling, "digital scaling", nullptr, &S::digitalScaling, &S::digitalScalingPresent},
    {param::kWaitTime, "wait time", &S::waitTime, nullptr, &S::waitTimePresent},
    {param::kUpdateTime, "update time", &S::updateTime, nullptr, &S::updateTimePresent},
    {param::kBatchScale, "batch scale factor", nullptr, &S::batchScaleFactor, &S::batchScalePresent},
    {param::kBatchDecimals, "batch decimal places", &S::batchDecimalPlaces, nullptr, &S::batchScalePresent},
    {param::kBatchDirection, "batch direction", &S::batchDirection, nullptr, &S::batchScalePresent},
    {param::kPrebatch, "prebatch quantity", nullptr, &S::prebatchQuantity, &S::prebatchPresent},
    {param::kBatchQuantity, "batch quantity", nullptr, &S::batchQuantity, &S::batchScalePresent},
    {param::kCorrectionMode, "batch correction mode", &S::batchCorrectionMode, nullptr, &S::batchCorrectionPresent},
    {param::kCorrectionValue, "correction value", nullptr, &S::correctionValue, &S::batchCorrectionPresent},
    {param::kSensitivity, "sensitivity", &S::sensitivity, nullptr, &S::sensitivityPresent},
};

constexpr char kSeparator = '\t';
constexpr char kCommentMark = '#';

}  // namespace

std::vector<ParameterLine> ParameterLines(const InstrumentSettings& settings) {
  std::vector<ParameterLine> lines;
  for (const Parameter& p : kParameters) {
    if (!(settings.*(p.present))) continue;
    std::string value = p.value ? DecodeField((settings.*(p.value)).data()) : std::to_string(settings.*(p.digit));
    lines.push_back({static_cast<char>(p.code), p.name, value});
  }
  std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
  return lines;
}

std::string FormatParameterLine(const ParameterLine& line) {
  return std::string(1, line.code) + kSeparator + line.name + kSeparator + line.value;
}

bool ParseParameterLines(const std::string& text, std::map<char, std::string>& values, int* badLine) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == kCommentMark) continue;
    std::size_t first = line.find(kSeparator);
    std::size_t second = first == std::string::npos ? first : line.find(kSeparator, first + 1);
    if (first != 1 || second == std::string::npos || line[0] < param::kFirst || line[0] > param::kLast) {
      if (badLine) *badLine = number;
      return false;
    }
    values[line[0]] = line.substr(second + 1);
  }
  return true;
}
