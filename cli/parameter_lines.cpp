/*
 * Turns instrument settings into tab-separated lines and reads such lines back into a map of
 * values by code. On the way out, a value that is no number or out of range still gets a line,
 * with the reason noted beside it. On the way in, the name is ignored.
 */
#include "cli/parameter_lines.h"

#include <optional>
#include <sstream>

#include "cli/backup_values.h"
#include "protocol/decimal_field.h"
#include "protocol/frames.h"
#include "protocol/settings_parameters.h"

namespace {

constexpr char kSeparator = '\t';
constexpr char kCommentMark = '#';

ParameterLine Line(const SettingsParameter& p, const InstrumentSettings& settings) {
  ParameterLine line{static_cast<char>(p.code), p.name, {}, {}};
  // A null `value` means the parameter is a digit, so `p.digit` is used only past this branch.
  if (p.value) {
    const ValueBytes& field = settings.*(p.value);
    if (std::optional<std::string> exact = ExactFieldText(field.data())) {
      line.value = *exact;
    } else {
      line.value = "no number (" + DescribeField(field) + ")";
      line.problem = "the instrument holds " + DescribeField(field) + ": not a number";
    }
    return line;
  }
  const int digit = settings.*(p.digit);
  line.value = std::to_string(digit);
  if (!DigitInRange(p, digit)) {
    line.problem = "the instrument holds " + line.value + ", outside 0 to " + std::to_string(p.highest);
  }
  return line;
}

}  // namespace

std::vector<ParameterLine> ParameterLines(const InstrumentSettings& settings) {
  std::vector<ParameterLine> lines;
  for (const SettingsParameter& p : SettingsParameters()) {
    if (IsPresent(p, settings)) lines.push_back(Line(p, settings));
  }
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
    // The first tab must sit at index 1, as a code is one character. In "c\tname\t12" the tabs are
    // at 1 and 6, and the value starts at 7.
    if (first != 1 || second == std::string::npos || line[0] < param::kFirst || line[0] > param::kLast) {
      if (badLine) *badLine = number;
      return false;
    }
    // A repeated code keeps its last value; entries stored before a bad line stay in `values`.
    values[line[0]] = line.substr(second + 1);
  }
  return true;
}
