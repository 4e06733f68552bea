// list: the instruments on USB serial ports, found by the window's own scan.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "cli/commands.h"
#include "cli/instrument_session.h"

namespace {

void PrintText(const std::vector<FoundInstrument>& found) {
  for (const FoundInstrument& f : found) {
    std::printf("%s\t%s\t%s\t%s\n", f.port.c_str(), f.systemPath.c_str(), f.serial.c_str(), f.friendlyName.c_str());
  }
}

void PrintJson(const std::vector<FoundInstrument>& found) {
  QJsonArray list;
  for (const FoundInstrument& f : found) {
    list.append(QJsonObject{{"port", QString::fromStdString(f.port)},
                            {"device", QString::fromStdString(f.systemPath)},
                            {"serial", QString::fromStdString(f.serial)},
                            {"name", QString::fromStdString(f.friendlyName)}});
  }
  std::fputs(QJsonDocument(list).toJson(QJsonDocument::Indented).constData(), stdout);
}

}  // namespace

int RunList(const CommandLine& line) {
  InstrumentSession session;
  std::vector<FoundInstrument> found = session.Scan();
  if (line.json) {
    PrintJson(found);
  } else {
    PrintText(found);
  }
  if (found.empty()) {
    return Report({kExitNoInstrument, "no instrument found: attach one and check that you may open its port"});
  }
  return kExitSuccess;
}
