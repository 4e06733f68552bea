#include "cli/instrument_session.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <iterator>
#include <set>
#include <cstdio>

#include "link/link_lifecycle.h"
#include "link/scan.h"
#include "link/serial_connection.h"
#include "link/unit_slot.h"
#include "link/worker_reports.h"
#include "platform/relay_sockets.h"
#include "platform/port_registry.h"
#include "platform/sockets.h"
#include "protocol/printable_text.h"
#include "store/wifi_settings.h"

// Serial numbers come from the instruments and relay units, friendly names
// from "DevicesDB.str": both printable before anything shows them.
std::string Shown(const std::u16string& text) {
  return PrintableText(QString::fromStdU16String(text).toStdString());
}

namespace {

bool SameName(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// A port names one place; a serial number or a friendly name may be
// reported by several instruments, and a relay unit's address may be the
// address of several units.
bool NamesPort(const FoundInstrument& found, const std::string& name) {
  return SameName(found.port, name) || (!found.relay && found.systemPath == name);
}

bool NamesInstrument(const FoundInstrument& found, const std::string& name) {
  return found.serial == name || SameName(found.friendlyName, name) || (found.relay && found.systemPath == name);
}

// Serial numbers and friendly names are held printable: a name typed with
// the bytes themselves names them as their printable form does.
std::vector<const FoundInstrument*> Named(const std::vector<FoundInstrument>& found, const std::string& name) {
  const std::string shown = PrintableText(name);
  std::vector<const FoundInstrument*> byPort, byName;
  for (const FoundInstrument& f : found) {
    if (NamesPort(f, name)) byPort.push_back(&f);
    if (NamesInstrument(f, shown)) byName.push_back(&f);
  }
  return byPort.empty() ? byName : byPort;
}

// The held ports and what to do, as the end of a one-line failure.
std::string HeldSentence(const std::vector<HeldPort>& held) {
  std::string text;
  bool several = held.size() > 1;
  for (const HeldPort& h : held) {
    text += HeldText(h) + "; ";
    several |= h.holders.size() > 1;
  }
  return text + "close " + (several ? "those programs" : "that program") + " and try again";
}

// A name no instrument answers to. A held port may be the one named, or
// hold the instrument named: either way the port is what to free.
Failure NotFound(const std::string& name, const std::vector<HeldPort>& held, bool noneFound,
                 NameAlsoFor also = NameAlsoFor::kNothingElse) {
  for (const HeldPort& h : held) {
    if (SameName(h.port, name) || h.systemPath == name) return {kExitNoInstrument, HeldSentence({h})};
  }
  if (also == NameAlsoFor::kFile && held.empty()) {
    return {kExitNoInstrument, "no file or instrument named \"" + PrintableText(name) + "\": check the file name" +
                                   (noneFound ? ", or attach the instrument (see kessor-cli doctor)"
                                              : ", or see kessor-cli list")};
  }
  const std::string head = also == NameAlsoFor::kFile ? "no file or instrument named \"" + PrintableText(name) + "\""
                                                      : "no instrument \"" + PrintableText(name) + "\" found";
  if (held.empty()) return {kExitNoInstrument, head + ": see kessor-cli list"};
  return {kExitNoInstrument, head + ": " + HeldSentence(held)};
}

std::string CountWord(std::size_t n) {
  static const char* const kWords[] = {"no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
  return n < std::size(kWords) ? kWords[n] : std::to_string(n);
}

}  // namespace

InstrumentSession::InstrumentSession(std::optional<int> relayWaitMs) {
  names_.Load();
  // Refused relay connections are told on stderr as they come, one line
  // each; the worker calls this when the first of a burst is queued.
  link_.WorkerReported = [this] {
    for (uint32_t peer : TakeRefusedPeers(link_)) {
      std::fprintf(stderr, "kessor-cli: relay connection from %s refused: not on this host's networks nor allowed in %s\n",
                   AddressText(peer).c_str(), kRelayAccessFile);
    }
  };
  const NetworkSettings network = LoadNetworkSettings();
  for (const std::u16string& problem : network.problems) {
    std::fprintf(stderr, "kessor-cli: %s\n", Shown(problem).c_str());
  }
  CreateLink(link_, network, ReadRelayAccess());
  // Nothing can call back without a listening worker.
  if (link_.NetworkEnabled == 1 && link_.ListenPort > 0) {
    const auto wait = std::chrono::milliseconds(relayWaitMs.value_or(kDefaultRelayWaitMs));
    relayDeadline_ = std::chrono::steady_clock::now() + wait;
    relayWaitGiven_ = relayWaitMs.has_value();
  }
}

InstrumentSession::~InstrumentSession() {
  ShutDownLink(link_);
  link_.WorkerReported = nullptr;
}

// Relay units call back whenever the next greeting reaches them, and how
// many there are is not known: the wait lasts its whole time unless every
// slot fills. It blocks until a slot changes hands or the time is up.
void InstrumentSession::AwaitRelayUnits() {
  if (!relayDeadline_) return;
  const auto deadline = *relayDeadline_;
  relayDeadline_.reset();  // once per session: later scans find the units connected
  BlockUntil([this] { return link_.UnitCount.load() >= kUnitSlots; }, deadline);
}

std::vector<FoundInstrument> InstrumentSession::Scan() {
  AwaitRelayUnits();
  return ScanNow();
}

std::vector<FoundInstrument> InstrumentSession::ScanNow() {
  std::vector<FoundInstrument> found;
  std::vector<UnopenedPort> unopened;
  held_.clear();
  const bool listed = ScanInstruments(link_, &unopened);
  for (const UnopenedPort& port : unopened) {
    if (port.reason != OpenError::InUse) continue;
    held_.push_back({PortName(port.port), port.systemPath, PortHolders(port.systemPath)});
  }
  if (!listed) return found;
  for (int i = 0; i < static_cast<int>(link_.DeviceList.size()); ++i) {
    const DeviceEntry& entry = link_.DeviceList[i];
    FoundInstrument f{i, {}, {}, Shown(names_.SerialNumber(entry.NameIndex)), Shown(names_.FriendlyName(entry.NameIndex)),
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

std::optional<Failure> InstrumentSession::Connect(const std::string& name, FoundInstrument* chosen,
                                                  NameAlsoFor also) {
  std::vector<FoundInstrument> found = relayWaitGiven_ || name.empty() ? Scan() : ScanNow();
  if (!name.empty() && relayDeadline_ && Named(found, name).empty()) found = Scan();
  if (also == NameAlsoFor::kFile && !name.empty() && Named(found, name).empty()) {
    return NotFound(name, held_, found.empty(), also);
  }
  if (found.empty()) return NoInstrument(held_);
  const FoundInstrument* pick = nullptr;
  if (name.empty()) {
    if (found.size() > 1) {
      return Failure{kExitUsage, std::to_string(found.size()) +
                                     " instruments attached: name one (friendly name, serial number or port; "
                                     "see kessor-cli list)"};
    }
    pick = &found.front();
  } else {
    std::vector<const FoundInstrument*> named = Named(found, name);
    if (named.empty()) return NotFound(name, held_, false);
    // Which of them the user meant cannot be told; a write to the wrong
    // one is worse than none.
    if (named.size() > 1) return Failure{kExitRefused, Ambiguity(PrintableText(name), named)};
    pick = named.front();
  }
  ConnectResult result = ConnectDevice(link_, pick->entry);
  if (!result.connected) {
    if (pick->relay) {
      return Failure{kExitNoInstrument, "the relay unit at " + pick->systemPath +
                                            " no longer answers: check its power and network, then try again"};
    }
    // Taken by another program since the scan asked it.
    if (result.portError == OpenError::InUse) {
      return Failure{kExitNoInstrument, HeldSentence({{pick->port, pick->systemPath, PortHolders(pick->systemPath)}})};
    }
    return Failure{kExitNoInstrument,
                   "cannot open " + PrintableText(pick->systemPath) + ": check its cable and try again"};
  }
  if (chosen) *chosen = *pick;
  return std::nullopt;
}

std::string HeldText(const HeldPort& held) {
  return PrintableText(held.systemPath) + " (" + held.port + ") is held by " + HoldersText(held.holders);
}

Failure NoInstrument(const std::vector<HeldPort>& held) {
  if (held.empty()) {
    return {kExitNoInstrument, "no instrument found: attach one and check that you may open its port (see kessor-cli doctor)"};
  }
  return {kExitNoInstrument, "no instrument found: " + HeldSentence(held)};
}

std::string Where(const FoundInstrument& found) {
  return found.relay ? found.port + " (" + found.systemPath + ")" : found.port;
}

std::string Ambiguity(const std::string& name, const std::vector<const FoundInstrument*>& named) {
  const bool sameSerial = std::all_of(named.begin(), named.end(), [&](auto* f) { return f->serial == name; });
  std::string places;
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (i > 0) places += i + 1 == named.size() ? " and " : ", ";
    places += Where(*named[i]);
  }
  return CountWord(named.size()) + " instruments " + (sameSerial ? "report " : "answer to ") + name + ": " + places +
         "; name one by its port";
}

std::vector<std::string> DuplicateSerials(const std::vector<FoundInstrument>& found) {
  std::vector<std::string> warnings;
  std::set<std::string> told;
  for (const FoundInstrument& f : found) {
    if (!told.insert(f.serial).second) continue;
    std::vector<const FoundInstrument*> same;
    for (const FoundInstrument& g : found)
      if (g.serial == f.serial) same.push_back(&g);
    if (same.size() > 1) warnings.push_back(Ambiguity(f.serial, same));
  }
  return warnings;
}
