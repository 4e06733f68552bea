// backup: every present parameter of an instrument, one line each, under
// a stamp naming the instrument and the time; or the same as JSON. A value
// that could not be written back is left out, and said on standard error.

#include <QSaveFile>
#include <cstdio>
#include <string>

#include "cli/backup_file.h"
#include "cli/commands.h"
#include "cli/settings_lines.h"
#include "platform/time_stamp.h"

namespace {

// Written whole or not at all: an interrupted write leaves the old file.
bool WriteFile(const std::string& path, const std::string& text) {
  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.data(), static_cast<qint64>(text.size()));
  return file.commit();
}

}  // namespace

int RunBackup(const CommandLine& line) {
  InstrumentSession session(line.relayWaitMs);
  FoundInstrument instrument;
  std::string name = line.arguments.empty() ? std::string() : line.arguments.front();
  if (auto failure = session.Connect(name, &instrument)) return Report(*failure);
  std::vector<ParameterLine> lines;
  if (auto failure = ReadInstrumentLines(session, lines)) return Report(*failure);
  for (const ParameterLine& l : lines) {
    if (l.problem.empty()) continue;
    std::fprintf(stderr, "kessor-cli: %c %s left out of the backup: %s\n", l.code, l.name.c_str(), l.problem.c_str());
  }
  BackupStamp stamp{instrument.serial, instrument.friendlyName, TimeStamp()};
  std::string text = line.json ? BackupJson(stamp, lines) : BackupText(stamp, lines);
  if (line.outputFile.empty()) {
    std::fputs(text.c_str(), stdout);
    return kExitSuccess;
  }
  if (!WriteFile(line.outputFile, text)) {
    return Report({kExitNoInstrument, "cannot write " + line.outputFile + ": check the folder and its permissions"});
  }
  return kExitSuccess;
}
