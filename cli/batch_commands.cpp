// batch start|stop|reset and target: the Run page's one-frame commands and
// its target write, under its lock rule (cli/instrument_commands.h).

#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/instrument_commands.h"
#include "cli/instrument_session.h"
#include "cli/settings_lines.h"

namespace {

std::string InstrumentName(const CommandLine& line, std::size_t at) {
  return line.arguments.size() > at ? line.arguments[at] : std::string();
}

}  // namespace

int RunBatch(const CommandLine& line) {
  const std::string& word = line.arguments.front();
  const BatchAction action = word == "start" ? BatchAction::kStart
                             : word == "stop" ? BatchAction::kStop
                                              : BatchAction::kReset;
  InstrumentSession session(line.relayWaitMs);
  FoundInstrument instrument;
  if (auto failure = session.Connect(InstrumentName(line, 1), &instrument)) return Report(*failure);
  if (auto failure = SendBatchAction(session.Link(), action)) return Report(*failure);
  std::printf("%s the batch on %s\n", BatchActionDone(action), instrument.serial.c_str());
  return kExitSuccess;
}

int RunTarget(const CommandLine& line) {
  const std::string& typed = line.arguments.front();
  InstrumentSession session(line.relayWaitMs);
  FoundInstrument instrument;
  if (auto failure = session.Connect(InstrumentName(line, 1), &instrument)) return Report(*failure);
  InstrumentSettings& settings = session.Link().Settings;
  if (auto failure = ReadInstrumentSettings(session, settings)) return Report(*failure);
  std::string written;
  if (auto failure = WriteBatchTarget(session.Link(), settings, instrument.serial, typed, written))
    return Report(*failure);
  std::printf("Wrote target %s to %s\n", written.c_str(), instrument.serial.c_str());
  return kExitSuccess;
}
