#include "cli/instrument_session.h"

#include <QString>

#include "link/link_lifecycle.h"
#include "link/scan.h"
#include "link/serial_connection.h"
#include "platform/port_registry.h"

namespace {

std::string Utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

bool SameName(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

bool Names(const FoundInstrument& found, const std::string& name) {
  return found.serial == name || SameName(found.friendlyName, name) || SameName(found.port, name) ||
         found.systemPath == name;
}

}  // namespace

// Relay units are not asked from the command line yet: network access stays
// off whatever "WifiSettings.txt" says.
InstrumentSession::InstrumentSession() {
  LoadNameTable(names_);
  CreateLink(link_, NetworkSettings{});
}

InstrumentSession::~InstrumentSession() { ShutDownLink(link_); }

std::vector<FoundInstrument> InstrumentSession::Scan() {
  std::vector<FoundInstrument> found;
  if (!ScanInstruments(link_)) return found;
  for (int i = 0; i < static_cast<int>(link_.DeviceList.size()); ++i) {
    const DeviceEntry& entry = link_.DeviceList[i];
    if (entry.IsNetwork) continue;  // relay units are not asked from here
    found.push_back({i, PortName(entry.PortOrUnit), SystemPortFor(entry.PortOrUnit),
                     Utf8(SerialNumber(entry.NameIndex)), Utf8(FriendlyName(entry.NameIndex))});
  }
  return found;
}

std::optional<Failure> InstrumentSession::Connect(const std::string& name, FoundInstrument* chosen) {
  std::vector<FoundInstrument> found = Scan();
  if (found.empty()) {
    return Failure{kExitNoInstrument, "no instrument found: attach one and check that you may open its port"};
  }
  const FoundInstrument* pick = nullptr;
  if (name.empty()) {
    if (found.size() > 1) {
      return Failure{kExitUsage, std::to_string(found.size()) +
                                     " instruments attached: name one (friendly name, serial number or port; "
                                     "see kessor-cli list)"};
    }
    pick = &found.front();
  } else {
    for (const FoundInstrument& f : found) {
      if (Names(f, name)) {
        pick = &f;
        break;
      }
    }
    if (!pick) return Failure{kExitNoInstrument, "no instrument \"" + name + "\" found: see kessor-cli list"};
  }
  ConnectResult result = ConnectDevice(link_, pick->entry);
  if (!result.connected) {
    return Failure{kExitNoInstrument, "cannot open " + pick->systemPath + ": close the program that holds it"};
  }
  if (chosen) *chosen = *pick;
  return std::nullopt;
}

int InstrumentSession::FindOrAddName(std::u16string_view serial) { return ::FindOrAddName(names_, serial); }

std::u16string InstrumentSession::SerialNumber(int nameIndex) const {
  if (nameIndex < 0 || nameIndex >= names_.count) return {};
  return std::u16string(SerialText(names_.records[nameIndex]));
}

std::u16string InstrumentSession::FriendlyName(int nameIndex) const {
  if (nameIndex < 0 || nameIndex >= names_.count) return {};
  return std::u16string(FriendlyText(names_.records[nameIndex]));
}
