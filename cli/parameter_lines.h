#pragma once
// The settings of an instrument as lines of text: one per present
// parameter, its code, its name and its value exactly as the instrument
// holds it (digits and flags as whole numbers, value fields as their exact
// decimal text). The form of a backup file and of what diff compares.

#include <map>
#include <string>
#include <vector>

#include "protocol/instrument_settings.h"

struct ParameterLine {
  char code;
  std::string name;
  std::string value;
  // Empty for a value that can be written back. Otherwise why not: a field
  // that is not a number (`value` then describes its bytes), or a digit
  // beyond the page's choices.
  std::string problem;
};

// In code order; parameters whose group the instrument does not have are
// left out.
std::vector<ParameterLine> ParameterLines(const InstrumentSettings& settings);

// The file line: code, name and value separated by tabs.
std::string FormatParameterLine(const ParameterLine& line);

// Values by code, from the lines of a backup file; lines starting with '#'
// and blank lines are skipped. False, with the 1-based number of the first
// line that is not a parameter line, when the text is not a backup.
bool ParseParameterLines(const std::string& text, std::map<char, std::string>& values, int* badLine);
