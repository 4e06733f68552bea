#pragma once
// The parameter lines of one side of a backup or a diff: read from the
// current instrument, or from a backup file.

#include <map>
#include <optional>
#include <string>

#include "cli/exit_status.h"
#include "cli/instrument_session.h"
#include "cli/parameter_lines.h"

// The current instrument's settings stream.
std::optional<Failure> ReadInstrumentSettings(InstrumentSession& session, InstrumentSettings& settings);

// The current instrument's settings stream, as parameter lines.
std::optional<Failure> ReadInstrumentLines(InstrumentSession& session, std::vector<ParameterLine>& lines);

// Values by code from a backup file, in either form.
std::optional<Failure> ReadBackupFile(const std::string& path, std::map<char, std::string>& values);
