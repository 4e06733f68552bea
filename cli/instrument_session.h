#pragma once
// The instruments kessor-cli talks to: the name table of the working
// folder, one link session, the scan that fills its device list, and the
// choice of one instrument by friendly name, serial number or port.

#include <optional>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "link/instrument_link.h"
#include "link/name_directory.h"
#include "store/name_table.h"

// One instrument the scan found.
struct FoundInstrument {
  int entry;               // index into the link's DeviceList
  std::string port;        // "COM" and its number
  std::string systemPath;  // the device behind the port
  std::string serial;
  std::string friendlyName;
};

class InstrumentSession : public NameDirectory {
 public:
  // Loads "DevicesDB.str" from the working folder.
  InstrumentSession();
  // Sends the closing frame to a connected instrument and closes its port.
  ~InstrumentSession() override;
  InstrumentSession(const InstrumentSession&) = delete;
  InstrumentSession& operator=(const InstrumentSession&) = delete;

  // Asks every USB serial port; the instruments found, in port order.
  std::vector<FoundInstrument> Scan();

  // Scans and makes the named instrument current: a friendly name (any
  // letter case), a serial number or a port (its COM name or its device
  // path). An empty name chooses the only instrument attached.
  std::optional<Failure> Connect(const std::string& name, FoundInstrument* chosen = nullptr);

  InstrumentLink& Link() { return link_; }

  int FindOrAddName(std::u16string_view serial) override;
  std::u16string SerialNumber(int nameIndex) const override;
  std::u16string FriendlyName(int nameIndex) const override;

 private:
  NameTable names_{};
  InstrumentLink link_{*this};
};
