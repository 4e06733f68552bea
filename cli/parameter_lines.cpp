#include "cli/parameter_lines.h"

#include <sstream>

#include "protocol/frames.h"
#include "protocol/settings_parameters.h"

namespace {

constexpr char kSeparator = '\t';
constexpr char kCommentMark = '#';

}  // namespace

std::vector<ParameterLine> ParameterLines(const InstrumentSettings& settings) {
  std::vector<ParameterLine> lines;
  for (const SettingsParameter& p : SettingsParameters()) {
    if (IsPresent(p, settings)) lines.push_back({static_cast<char>(p.code), p.name, ParameterText(p, settings)});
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
    if (first != 1 || second == std::string::npos || line[0] < param::kFirst || line[0] > param::kLast) {
      if (badLine) *badLine = number;
      return false;
    }
    values[line[0]] = line.substr(second + 1);
  }
  return true;
}
