#include "cli/instrument_session.h"

#include <QString>
#include <chrono>
#include <cstdio>

#include "link/link_lifecycle.h"
#include "link/scan.h"
#include "link/serial_connection.h"
#include "link/unit_slot.h"
#include "link/worker_reports.h"
#include "platform/relay_sockets.h"
#include "platform/port_registry.h"
#include "platform/sockets.h"
#include "store/wifi_settings.h"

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

InstrumentSession::InstrumentSession(std::optional<int> relayWaitMs) {
  LoadNameTable(names_);
  // Refused relay connections are told on stderr as they come, one line
  // each; the worker calls this when the first of a burst is queued.
  link_.WorkerReported = [this] {
    for (uint32_t peer : TakeRefusedPeers(link_)) {
      std::fprintf(stderr, "kessor-cli: relay connection from %s refused: not on this host's networks nor allowed in %s\n",
                   AddressText(peer).c_str(), kRelayAccessFile);
    }
  };
  CreateLink(link_, LoadNetworkSettings(), ReadRelayAccess());
  // Nothing can call back without a listening worker.
  if (link_.NetworkEnabled == 1 && link_.ListenPort > 0) relayWaitMs_ = relayWaitMs.value_or(kDefaultRelayWaitMs);
}

InstrumentSession::~InstrumentSession() {
  ShutDownLink(link_);
  link_.WorkerReported = nullptr;
}

// Relay units call back whenever the next greeting reaches them, and how
// many there are is not known: the wait lasts its whole time unless every
// slot fills. It blocks until a slot changes hands or the time is up.
void InstrumentSession::AwaitRelayUnits() {
  if (relayWaitMs_ <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(relayWaitMs_);
  relayWaitMs_ = 0;  // once per session: later scans find the units connected
  BlockUntil([this] { return link_.UnitCount.load() >= kUnitSlots; }, deadline);
}

std::vector<FoundInstrument> InstrumentSession::Scan() {
  std::vector<FoundInstrument> found;
  AwaitRelayUnits();
  if (!ScanInstruments(link_)) return found;
  for (int i = 0; i < static_cast<int>(link_.DeviceList.size()); ++i) {
    const DeviceEntry& entry = link_.DeviceList[i];
    FoundInstrument f{i, {}, {}, Utf8(SerialNumber(entry.NameIndex)), Utf8(FriendlyName(entry.NameIndex)),
                      entry.IsNetwork == 1};
    if (f.relay) {
      f.port = "unit " + std::to_string(entry.PortOrUnit + 1);
      f.systemPath = PeerAddress(link_.Units[entry.PortOrUnit].Socket.load());
    } else {
      f.port = PortName(entry.PortOrUnit);
      f.systemPath = SystemPortFor(entry.PortOrUnit);
    }
    found.push_back(std::move(f));
  }
  return found;
}

std::optional<Failure> InstrumentSession::Connect(const std::string& name, FoundInstrument* chosen) {
  std::vector<FoundInstrument> found = Scan();
  if (found.empty()) {
    return Failure{kExitNoInstrument, "no instrument found: attach one and check that you may open its port (see kessor-cli doctor)"};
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
    if (pick->relay) {
      return Failure{kExitNoInstrument, "the relay unit at " + pick->systemPath +
                                            " no longer answers: check its power and network, then try again"};
    }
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
