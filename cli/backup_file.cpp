#include "cli/backup_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sstream>

#include "protocol/frames.h"
#include "protocol/printable_text.h"

namespace {

constexpr char kTitle[] = "# Kessor instrument settings";
constexpr char kSerialStamp[] = "# serial number: ";
constexpr char kNameStamp[] = "# friendly name: ";
constexpr char kTimeStamp[] = "# time: ";
constexpr char kLeftOut[] = "# left out: ";
// A backup of every parameter is a few kilobytes.
constexpr off_t kMaxBackupBytes = 1 << 20;
constexpr char kMaxBackupSize[] = "1 MB";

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
    if (line.compare(0, p.size(), p) == 0) field = PrintableText(line.substr(p.size()));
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
  // A stamp field is a text or absent: a serial number written as a
  // number would otherwise read as none, and skip the serial check.
  struct StampField {
    const char* key;
    std::string BackupStamp::*field;
  };
  for (const StampField& f : {StampField{"serial", &BackupStamp::serial}, StampField{"name", &BackupStamp::name},
                              StampField{"time", &BackupStamp::time}}) {
    const QJsonValue value = root[f.key];
    if (value.isUndefined()) continue;
    if (!value.isString()) {
      return Failure{kExitUsage, path + ": \"" + f.key + "\" is not a text in quotes: give a backup file"};
    }
    contents.stamp.*(f.field) = PrintableText(value.toString().toStdString());
  }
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

std::optional<Failure> NotRegular(const std::string& path, mode_t mode) {
  const char* what = S_ISDIR(mode) ? "a folder" : S_ISFIFO(mode) ? "a pipe" : S_ISSOCK(mode) ? "a socket"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device" : "not a regular file";
  return Failure{kExitUsage, path + " is " + what + ", not a backup made by kessor-cli backup"};
}

std::optional<Failure> TooLarge(const std::string& path) {
  return Failure{kExitUsage, path + " is larger than " + kMaxBackupSize +
                                 ": it is not a backup made by kessor-cli backup"};
}

// The whole file, when it is a regular file of at most kMaxBackupBytes. A
// folder, a device or a pipe is refused before it is read (a pipe or a
// device could block, or never end); opened without waiting, and checked
// again once open, in case the name changed hands meanwhile.
std::optional<Failure> ReadSmallFile(const std::string& path, std::string& text) {
  const Failure unreadable{kExitNoInstrument, "cannot read " + path + ": check the file's name and permissions"};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return unreadable;
  if (!S_ISREG(st.st_mode)) return NotRegular(path, st.st_mode);
  if (st.st_size > kMaxBackupBytes) return TooLarge(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return unreadable;
  std::optional<Failure> failure;
  if (::fstat(fd, &st) != 0) failure = unreadable;
  else if (!S_ISREG(st.st_mode)) failure = NotRegular(path, st.st_mode);
  // One byte more than allowed tells a file that grew since.
  text.assign(static_cast<std::size_t>(kMaxBackupBytes) + 1, '\0');
  std::size_t got = 0;
  while (!failure && got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = unreadable;
    else got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (failure) return failure;
  if (got > static_cast<std::size_t>(kMaxBackupBytes)) return TooLarge(path);
  text.resize(got);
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
  std::string all;
  if (auto failure = ReadSmallFile(path, all)) return failure;
  auto first = std::find_if(all.begin(), all.end(), [](unsigned char c) { return !std::isspace(c); });
  std::optional<Failure> failure =
      first != all.end() && *first == '{' ? ReadJson(path, all, contents) : ReadText(path, all, contents);
  if (failure) return failure;
  // Nothing to compare or write: an empty file, comments only, or another
  // program's file that happens to parse.
  if (contents.values.empty()) {
    return Failure{kExitUsage, path + " holds no settings: it is not a backup made by kessor-cli backup"};
  }
  return std::nullopt;
}
