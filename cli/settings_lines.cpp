#include "cli/settings_lines.h"

#include <fstream>
#include <sstream>

#include "link/busy_guards.h"
#include "link/conversations.h"

std::optional<Failure> ReadInstrumentLines(InstrumentSession& session, std::vector<ParameterLine>& lines) {
  InstrumentLink& link = session.Link();
  InstrumentSettings settings;
  bool read;
  {
    SingleExchange exchange(link);
    read = ReadSettings(link, settings);
  }
  if (!read) {
    return Failure{kExitNoInstrument, "the instrument's settings could not be read: check its cable and try again"};
  }
  lines = ParameterLines(settings);
  return std::nullopt;
}

std::optional<Failure> ReadBackupFile(const std::string& path, std::map<char, std::string>& values) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Failure{kExitNoInstrument, "cannot read " + path + ": check the file's name and permissions"};
  std::ostringstream text;
  text << in.rdbuf();
  int bad = 0;
  if (!ParseParameterLines(text.str(), values, &bad)) {
    return Failure{kExitUsage, path + " line " + std::to_string(bad) + " is not a parameter line: give a backup file"};
  }
  return std::nullopt;
}
