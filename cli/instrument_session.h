#pragma once
// The instruments kessor-cli talks to: the name table of the working
// folder, one link session with the network settings of the working folder,
// the scan that fills its device list, and the choice of one instrument by
// friendly name, serial number or port.

#include <optional>
#include <string>
#include <vector>

#include <chrono>

#include "cli/exit_status.h"
#include "link/instrument_link.h"
#include "link/name_book.h"
#include "platform/port_holder.h"

// Relay units answer the greeting sent once a second; three seconds let a
// unit that missed one greeting (or two) call back.
inline constexpr int kDefaultRelayWaitMs = 3000;

// A serial number or friendly name, printable (they come from instruments,
// relay units and "DevicesDB.str").
std::string Shown(const std::u16string& text);

// One instrument the scan found.
struct FoundInstrument {
  int entry;               // index into the link's DeviceList
  std::string port;        // "COM" and its number, or "unit" and the relay slot from 1
  std::string systemPath;  // the device behind the port, or the relay unit's address
  std::string serial;        // printable (PrintableText), as everything shows it
  std::string friendlyName;  // printable too
  bool relay = false;      // behind a relay unit
};

// A USB serial port the scan could not open because another program holds
// it, and who does.
struct HeldPort {
  std::string port;        // "COM3"
  std::string systemPath;  // the device behind it
  std::vector<PortHolder> holders;
};

// "/dev/ttyUSB0 (COM3) is held by kessor-usb (pid 4242)", printable.
std::string HeldText(const HeldPort& held);

// The failure when no instrument was found: what to do, or which ports
// other programs hold.
Failure NoInstrument(const std::vector<HeldPort>& held);

// Where an instrument is: its port, and behind a relay unit also the
// unit's address: "COM3", "unit 2 (192.0.2.2)".
std::string Where(const FoundInstrument& found);

// "two instruments report 10000001: COM1 and unit 2 (192.0.2.2); name one by
// its port": why `name` cannot choose between the instruments it names.
std::string Ambiguity(const std::string& name, const std::vector<const FoundInstrument*>& named);

// One such line for each serial number that more than one instrument reports.
std::vector<std::string> DuplicateSerials(const std::vector<FoundInstrument>& found);

// What else a name given to Connect may stand for, so that the failure
// when no instrument answers to it says so.
enum class NameAlsoFor { kNothingElse, kFile };

class InstrumentSession {
 public:
  // Loads "DevicesDB.str" and "WifiSettings.txt" from the working folder;
  // with network access on, the network worker starts and relay units may
  // call back. relayWaitMs: how long from now they have before a scan that
  // waits for them (default kDefaultRelayWaitMs; no wait at all with network
  // access off). A wait given is always waited.
  explicit InstrumentSession(std::optional<int> relayWaitMs = std::nullopt);
  // Sends the closing frame to a connected instrument and closes its port.
  ~InstrumentSession();
  InstrumentSession(const InstrumentSession&) = delete;
  InstrumentSession& operator=(const InstrumentSession&) = delete;

  // Lets relay units call back for the rest of the wait, then asks every
  // USB serial port and every relay unit that has called back; the
  // instruments found, USB ones in port order, then relay units by slot.
  std::vector<FoundInstrument> Scan();

  // The ports the last scan found held by another program.
  const std::vector<HeldPort>& HeldPorts() const { return held_; }

  // Network access is on, but the network worker could not listen for relay
  // units (its port is taken, most often).
  bool RelayListenerFailed() const { return link_.NetworkEnabled == 1 && link_.ListenPort == 0; }

  // Scans and makes the named instrument current: a friendly name (any
  // letter case), a serial number or a port (its COM name or its device
  // path). An empty name chooses the only instrument attached. A name that
  // more than one instrument answers to is refused (exit 1), naming where
  // each is; a port always names one. Relay units are waited for only when
  // the wait was given, when no name was (the only instrument cannot be
  // told without them), or when no USB port or unit already connected
  // answers to the name.
  std::optional<Failure> Connect(const std::string& name, FoundInstrument* chosen = nullptr,
                                 NameAlsoFor also = NameAlsoFor::kNothingElse);

  InstrumentLink& Link() { return link_; }
  NameBook& Names() { return names_; }

 private:
  void AwaitRelayUnits();
  // The scan as it stands, without waiting.
  std::vector<FoundInstrument> ScanNow();

  // Relay instruments a scan finds go into the name file only when a
  // command connects to one.
  NameBook names_{link_};
  // Relay units still to be waited for until this time (network access on
  // and a worker listening).
  std::optional<std::chrono::steady_clock::time_point> relayDeadline_;
  bool relayWaitGiven_ = false;
  std::vector<HeldPort> held_;
  InstrumentLink link_{names_};
};
