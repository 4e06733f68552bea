/*
 * Fetches settings from the connected instrument or a backup file, handing results back through
 * the reference argument and returning a Failure only when the read fails.
 */
#include "cli/settings_lines.h"

#include <utility>

#include "cli/backup_file.h"
#include "link/busy_guards.h"
#include "link/conversations.h"

std::optional<Failure> ReadInstrumentSettings(InstrumentSession& session, InstrumentSettings& settings) {
  InstrumentLink& link = session.Link();
  bool read;
  {
    // The inner block destroys this guard right after the read, before the result is examined.
    SingleExchange exchange(link);
    read = ReadSettings(link, settings);
  }
  if (!read) {
    return Failure{kExitNoInstrument, "the instrument's settings could not be read: check its cable and try again"};
  }
  return std::nullopt;
}

std::optional<Failure> ReadInstrumentLines(InstrumentSession& session, std::vector<ParameterLine>& lines) {
  InstrumentSettings settings;
  if (auto failure = ReadInstrumentSettings(session, settings)) return failure;
  // Reached only after a successful read, so a failure leaves the caller's lines untouched.
  lines = ParameterLines(settings);
  return std::nullopt;
}

std::optional<Failure> ReadBackupFile(const std::string& path, std::map<char, std::string>& values) {
  BackupContents contents;
  if (auto failure = ReadBackup(path, contents)) return failure;
  // Replaces whatever the caller's map held, rather than merging into it.
  values = std::move(contents.values);
  return std::nullopt;
}
