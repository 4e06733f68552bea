// diff: two sets of settings, each an instrument or a backup file, compared
// by value; exit 0 when equal, 1 when they differ. Each parameter that
// differs as a "<" and a ">" line (code, name, value), or as a JSON list of
// {code, name, a, b} with null for absent.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "cli/backup_values.h"
#include "cli/commands.h"
#include "cli/settings_lines.h"
#include "protocol/decimal_field.h"
#include "protocol/printable_text.h"
#include "protocol/settings_parameters.h"

namespace {

struct Side {
  std::map<char, std::string> values;
};

// A path that names an existing regular file is a backup, a folder is
// neither; anything else (a port's device path too) an instrument. An
// instrument's value that could not be written back is compared as it is:
// the same only as the same bytes or digit.
std::optional<Failure> ReadSide(InstrumentSession& session, const std::string& name, Side& side) {
  std::error_code error;
  if (std::filesystem::is_regular_file(name, error)) return ReadBackupFile(name, side.values);
  if (std::filesystem::is_directory(name, error)) {
    return Failure{kExitNoInstrument, "\"" + name + "\" is a folder: name a backup file in it, or an instrument"};
  }
  if (auto failure = session.Connect(name, nullptr, NameAlsoFor::kFile)) return failure;
  std::vector<ParameterLine> lines;
  if (auto failure = ReadInstrumentLines(session, lines)) return failure;
  for (const ParameterLine& line : lines) side.values[line.code] = line.value;
  return std::nullopt;
}

std::string Name(char code) {
  const SettingsParameter* p = FindSettingsParameter(static_cast<uint8_t>(code));
  return p ? p->name : "(no parameter of the pages)";
}

bool Same(char code, const Side& a, const Side& b) {
  auto va = a.values.find(code);
  auto vb = b.values.find(code);
  if (va == a.values.end() || vb == b.values.end()) return false;
  return SameDecimal(ComparableValue(code, va->second), ComparableValue(code, vb->second));
}

void PrintSide(char mark, char code, const Side& side) {
  auto value = side.values.find(code);
  std::printf("%c %c\t%s\t%s\n", mark, code, Name(code).c_str(),
              value == side.values.end() ? "(absent)" : PrintableText(value->second).c_str());
}

// The value, or null where the side does not have the parameter.
QJsonValue JsonSide(char code, const Side& side) {
  auto value = side.values.find(code);
  return value == side.values.end() ? QJsonValue() : QJsonValue(QString::fromStdString(PrintableText(value->second)));
}

}  // namespace

int RunDiff(const CommandLine& line) {
  InstrumentSession session(line.relayWaitMs);
  Side a, b;
  if (auto failure = ReadSide(session, line.arguments[0], a)) return Report(*failure);
  if (auto failure = ReadSide(session, line.arguments[1], b)) return Report(*failure);
  std::set<char> codes;
  for (const auto& [code, value] : a.values) codes.insert(code);
  for (const auto& [code, value] : b.values) codes.insert(code);
  bool differ = false;
  QJsonArray differences;
  for (char code : codes) {
    if (Same(code, a, b)) continue;
    differ = true;
    if (line.json) {
      differences.append(QJsonObject{{"code", QString(QChar(code))},
                                     {"name", QString::fromStdString(Name(code))},
                                     {"a", JsonSide(code, a)},
                                     {"b", JsonSide(code, b)}});
      continue;
    }
    PrintSide('<', code, a);
    PrintSide('>', code, b);
  }
  if (line.json) std::fputs(QJsonDocument(differences).toJson(QJsonDocument::Indented).constData(), stdout);
  return differ ? kExitRefused : kExitSuccess;
}
