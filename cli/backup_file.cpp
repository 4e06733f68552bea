#include "cli/backup_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "protocol/frames.h"

namespace {

constexpr char kTitle[] = "# Kessor instrument settings";
constexpr char kSerialStamp[] = "# serial number: ";
constexpr char kNameStamp[] = "# friendly name: ";
constexpr char kTimeStamp[] = "# time: ";
constexpr char kLeftOut[] = "# left out: ";

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string NotABackup(const std::string& path, int line, const std::string& what) {
  return path + " line " + std::to_string(line) + " " + what + ": give a backup file";
}

// The stamp lines of the text form; other comment lines are left alone.
void ReadStamp(const std::string& text, BackupStamp& stamp) {
  std::istringstream in(text);
  std::string line;
  auto take = [&line](const char* prefix, std::string& field) {
    const std::string_view p(prefix);
    if (line.compare(0, p.size(), p) == 0) field = line.substr(p.size());
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    take(kSerialStamp, stamp.serial);
    take(kNameStamp, stamp.name);
    take(kTimeStamp, stamp.time);
  }
}

std::optional<Failure> ReadText(const std::string& path, const std::string& text, BackupContents& contents) {
  int bad = 0;
  if (!ParseParameterLines(text, contents.values, &bad)) {
    return Failure{kExitUsage, NotABackup(path, bad, "is not a parameter line")};
  }
  ReadStamp(text, contents.stamp);
  return std::nullopt;
}

int LineAt(const std::string& text, std::size_t offset) {
  offset = std::min(offset, text.size());
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n'));
}

// A value may be a text, as kessor-cli writes it, or a number, as a script
// may write it.
bool ValueText(const QJsonValue& value, std::string& text) {
  if (value.isString()) {
    text = value.toString().toStdString();
    return true;
  }
  if (value.isDouble()) {
    // Plain decimal digits, never an exponent: 1e-07 is 0.0000001.
    text = QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest).toStdString();
    return true;
  }
  return false;
}

std::optional<Failure> ReadJson(const std::string& path, const std::string& text, BackupContents& contents) {
  QJsonParseError error;
  QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  if (error.error != QJsonParseError::NoError) {
    return Failure{kExitUsage, NotABackup(path, LineAt(text, static_cast<std::size_t>(error.offset)),
                                          "is not JSON (" + error.errorString().toStdString() + ")")};
  }
  const QJsonObject root = document.object();
  if (!root["parameters"].isArray()) {
    return Failure{kExitUsage, path + " has no \"parameters\" list: give a backup file"};
  }
  contents.stamp = {root["serial"].toString().toStdString(), root["name"].toString().toStdString(),
                    root["time"].toString().toStdString()};
  const QJsonArray parameters = root["parameters"].toArray();
  for (qsizetype i = 0; i < parameters.size(); ++i) {
    const QJsonObject entry = parameters[i].toObject();
    const std::string code = entry["code"].toString().toStdString();
    std::string value;
    if (code.size() != 1 || code[0] < param::kFirst || code[0] > param::kLast || !ValueText(entry["value"], value)) {
      return Failure{kExitUsage, path + " parameter " + std::to_string(i + 1) +
                                     " is not {\"code\", \"name\", \"value\"}: give a backup file"};
    }
    contents.values[code[0]] = value;
  }
  return std::nullopt;
}

}  // namespace

std::string BackupText(const BackupStamp& stamp, const std::vector<ParameterLine>& lines) {
  std::string text = std::string(kTitle) + "\n";
  text += kSerialStamp + stamp.serial + "\n";
  text += kNameStamp + stamp.name + "\n";
  text += kTimeStamp + stamp.time + "\n";
  for (const ParameterLine& line : lines) {
    if (line.problem.empty()) text += FormatParameterLine(line) + "\n";
    else text += kLeftOut + std::string(1, line.code) + " " + line.name + ": " + line.problem + "\n";
  }
  return text;
}

std::string BackupJson(const BackupStamp& stamp, const std::vector<ParameterLine>& lines) {
  QJsonArray parameters;
  QJsonArray leftOut;
  for (const ParameterLine& line : lines) {
    const QString code(QChar(line.code));
    if (line.problem.empty()) {
      parameters.append(QJsonObject{{"code", code}, {"name", Q(line.name)}, {"value", Q(line.value)}});
    } else {
      leftOut.append(QJsonObject{{"code", code}, {"name", Q(line.name)}, {"reason", Q(line.problem)}});
    }
  }
  QJsonObject root{{"serial", Q(stamp.serial)},
                   {"name", Q(stamp.name)},
                   {"time", Q(stamp.time)},
                   {"parameters", parameters}};
  if (!leftOut.isEmpty()) root["leftOut"] = leftOut;
  return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

std::optional<Failure> ReadBackup(const std::string& path, BackupContents& contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Failure{kExitNoInstrument, "cannot read " + path + ": check the file's name and permissions"};
  std::ostringstream text;
  text << in.rdbuf();
  const std::string& all = text.str();
  auto first = std::find_if(all.begin(), all.end(), [](unsigned char c) { return !std::isspace(c); });
  if (first != all.end() && *first == '{') return ReadJson(path, all, contents);
  return ReadText(path, all, contents);
}
