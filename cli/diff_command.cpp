// diff: two sets of settings, each an instrument or a backup file, line by
// line; exit 0 when equal, 1 when they differ. The differences as "<" and
// ">" lines, or as a JSON list of {code, a, b} with null for absent.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "cli/commands.h"
#include "cli/settings_lines.h"

namespace {

struct Side {
  std::map<char, std::string> values;
};

// A path that names an existing file is a backup; anything else an
// instrument.
std::optional<Failure> ReadSide(InstrumentSession& session, const std::string& name, Side& side) {
  std::error_code error;
  if (std::filesystem::is_regular_file(name, error)) return ReadBackupFile(name, side.values);
  if (auto failure = session.Connect(name)) return failure;
  std::vector<ParameterLine> lines;
  if (auto failure = ReadInstrumentLines(session, lines)) return failure;
  for (const ParameterLine& line : lines) side.values[line.code] = line.value;
  return std::nullopt;
}

void PrintSide(char mark, char code, const Side& side) {
  auto value = side.values.find(code);
  std::printf("%c %c\t%s\n", mark, code, value == side.values.end() ? "(absent)" : value->second.c_str());
}

// The value, or null where the side does not have the parameter.
QJsonValue JsonSide(char code, const Side& side) {
  auto value = side.values.find(code);
  return value == side.values.end() ? QJsonValue() : QJsonValue(QString::fromStdString(value->second));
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
    auto va = a.values.find(code);
    auto vb = b.values.find(code);
    if (va != a.values.end() && vb != b.values.end() && va->second == vb->second) continue;
    differ = true;
    if (line.json) {
      differences.append(
          QJsonObject{{"code", QString(QChar(code))}, {"a", JsonSide(code, a)}, {"b", JsonSide(code, b)}});
      continue;
    }
    PrintSide('<', code, a);
    PrintSide('>', code, b);
  }
  if (line.json) std::fputs(QJsonDocument(differences).toJson(QJsonDocument::Indented).constData(), stdout);
  return differ ? kExitRefused : kExitSuccess;
}
