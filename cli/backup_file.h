#pragma once
// A backup file in its two forms. Text: a stamp of '#' lines (serial
// number, friendly name, time) and one tab-separated line per parameter.
// JSON: {"serial", "name", "time", "parameters": [{"code", "name",
// "value"}]}. Values are texts, each exactly as the instrument holds it.
// A value that could not be written back (a field that is no number, a
// digit beyond the page's choices) is left out: a "# left out:" line in
// the text, a "leftOut" list of {"code", "name", "reason"} in JSON.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/parameter_lines.h"

struct BackupStamp {
  std::string serial;
  std::string name;
  std::string time;
};

std::string BackupText(const BackupStamp& stamp, const std::vector<ParameterLine>& lines);
std::string BackupJson(const BackupStamp& stamp, const std::vector<ParameterLine>& lines);

struct BackupContents {
  BackupStamp stamp;  // what the file says; empty fields where it says nothing
  std::map<char, std::string> values;
};

// Either form, told apart by the first character that is not white space
// ('{' for JSON). A file that is not a backup is a usage error naming the
// line at fault; so is one that holds no parameter, one that is not a
// regular file or is larger than 1 MB (neither is read), and a JSON stamp
// field that is not a text. The stamp's texts come back printable.
std::optional<Failure> ReadBackup(const std::string& path, BackupContents& contents);
