// list: the instruments on USB serial ports and behind relay units, found by
// the window's own scan. Serial numbers and friendly names come printable
// from the session; a device path is a file name, which may hold anything.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "cli/commands.h"
#include "cli/instrument_session.h"
#include "protocol/printable_text.h"

namespace {

void PrintText(const std::vector<FoundInstrument>& found) {
  for (const FoundInstrument& f : found) {
    std::printf("%s\t%s\t%s\t%s\n", f.port.c_str(), PrintableText(f.systemPath).c_str(), f.serial.c_str(),
                f.friendlyName.c_str());
  }
}

void PrintJson(const std::vector<FoundInstrument>& found) {
  QJsonArray list;
  for (const FoundInstrument& f : found) {
    list.append(QJsonObject{{"port", QString::fromStdString(f.port)},
                            {"device", QString::fromStdString(f.systemPath)},
                            {"serial", QString::fromStdString(f.serial)},
                            {"name", QString::fromStdString(f.friendlyName)},
                            {"relay", f.relay}});
  }
  std::fputs(QJsonDocument(list).toJson(QJsonDocument::Indented).constData(), stdout);
}

}  // namespace

int RunList(const CommandLine& line) {
  InstrumentSession session(line.relayWaitMs);
  std::vector<FoundInstrument> found = session.Scan();
  if (session.RelayListenerFailed()) {
    Report({kExitSuccess, "relay units cannot call back: the network port is taken (see kessor-cli doctor)"});
  }
  // Both are listed; the warning says they cannot be told apart by name.
  for (const std::string& duplicate : DuplicateSerials(found)) Report({kExitSuccess, duplicate});
  // Whatever is on a held port cannot be listed; with nothing found at all
  // the failure names them.
  if (!found.empty()) {
    for (const HeldPort& held : session.HeldPorts()) {
      Report({kExitSuccess, HeldText(held) + ": free the port to list the instrument on it"});
    }
  }
  if (line.json) {
    PrintJson(found);
  } else {
    PrintText(found);
  }
  if (found.empty()) return Report(NoInstrument(session.HeldPorts()));
  return kExitSuccess;
}
