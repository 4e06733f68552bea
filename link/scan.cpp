// ScanInstruments, ReadSerialNumber, and finding DeviceList entries by serial
// number.

#include "link/scan.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "link/busy_guards.h"
#include "link/exchanges.h"
#include "link/instrument_link.h"
#include "link/serial_connection.h"
#include "platform/port_registry.h"
#include "platform/relay_sockets.h"
#include "platform/usb_ports.h"
#include "protocol/codes.h"
#include "store/name_table.h"

namespace {

// "COM" in any case followed by decimal digits only: the port number, or 0
// when the name is not a COM port. Port 0 is refused as well, since
// OpenPort(0) means the port search.

// A scan for the life of the scope: an operation (device events wait),
// BusyLong held so that no page polls while messages run, and Scanning set
// so that a second scan is refused. BusyLong is given back as it was: a
// hold the tab strip set stays.
class ScanInProgress {
 public:
  explicit ScanInProgress(InstrumentLink& link) : link_(link), operation_(link), busyLong_(link.BusyLong) {
    link_.BusyLong = 1;
    link_.Scanning = true;
    link_.StopScan = false;
  }
  ~ScanInProgress() {
    link_.Scanning = false;
    link_.BusyLong = busyLong_;
  }
  ScanInProgress(const ScanInProgress&) = delete;
  ScanInProgress& operator=(const ScanInProgress&) = delete;

 private:
  InstrumentLink& link_;
  Operation operation_;
  uint8_t busyLong_;
};

// A USB instrument is attached to this computer: the file keeps its name at
// once. A relay instrument may be any peer on the network: it is listed
// under a record for this run only until it is used.
void AddDevice(InstrumentLink& link, int isNetwork, const std::u16string& serial, int portOrUnit) {
  int index = link.Names.FindOrAddName(serial, isNetwork == 0);
  if (index < 0) return;  // the name table is full
  link.DeviceList.push_back({isNetwork, index, portOrUnit});
}

// Takes the probes' results in the port list's order.
void AddPortResults(InstrumentLink& link, const std::vector<PortProbe>& probes, std::vector<UnopenedPort>* unopened) {
  for (const PortProbe& probe : probes) {
    if (!probe.serial.empty()) {
      AddDevice(link, 0, probe.serial, probe.port);
    } else if (!probe.opened && unopened) {
      unopened->push_back({probe.port, SystemPortFor(probe.port), probe.openFailure});
    }
  }
}

// Each unit gave its serial number before it got its slot: nothing is
// asked here, so a unit that does not answer cannot hold up the window.
void ScanUnits(InstrumentLink& link) {
  int added = 0;
  for (int u = 0; u < kUnitSlots && added < link.UnitCount; ++u) {
    if (link.Units[u].Connected.load(std::memory_order_acquire) != 1) continue;
    std::u16string serial = ReadSerialNumber(link, u, true);
    if (serial.empty()) {  // a slot filled without an identified unit
      CloseUnit(link, u);
      FaultUnit(link, u);
      continue;
    }
    size_t before = link.DeviceList.size();
    AddDevice(link, 1, serial, u);
    if (link.DeviceList.size() > before) ++added;
  }
}

}  // namespace

int ComPortNumber(std::string_view name) {
  if (name.size() <= 3) return 0;
  for (int i = 0; i < 3; ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != "COM"[i]) return 0;
  }
  std::string_view digits = name.substr(3);
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  int number = 0;
  auto result = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return result.ec == std::errc() ? number : 0;  // too large for a port number: not taken
}

std::u16string ReadSerialNumber(InstrumentLink& link, int portOrUnit, bool network, OpenError* openFailure) {
  if (openFailure) *openFailure = OpenError::None;
  if (!network) {
    ClosePort(link);
    const std::atomic<bool> never{false};
    bool opened = false;
    OpenError failure = OpenError::None;
    std::u16string serial = AskSerialNumber(portOrUnit, link.ReplyBuffer, never, opened, failure);
    if (openFailure && !opened) *openFailure = failure;
    return serial;
  }
  if (portOrUnit < 0 || portOrUnit >= kUnitSlots) return {};
  const UnitSlot& unit = link.Units[portOrUnit];
  if (unit.Connected.load(std::memory_order_acquire) != 1) return {};
  return unit.SerialNumber();
}

bool ScanInstruments(InstrumentLink& link, std::vector<UnopenedPort>* unopened, ProbeOrder order) {
  if (link.Scanning) return false;  // the running scan owns DeviceList
  ScanInProgress scan(link);
  link.DeviceList.clear();
  std::vector<std::string> names;
  if (!ListUsbSerialPorts(names)) return false;
  std::vector<int> ports;
  for (const std::string& name : names) {
    if (int port = ComPortNumber(name)) ports.push_back(port);
  }
  // Every port is asked over channels of its own: the link's port is closed.
  if (!ports.empty()) ClosePort(link);
  std::vector<PortProbe> probes = ProbePorts(ports, order, link.StopScan);
  if (link.StopScan) return false;
  AddPortResults(link, probes, unopened);
  // Relay units share the one reply path: asked after the ports, in turn.
  ScanUnits(link);
  return true;
}

int FindDeviceBySerial(const InstrumentLink& link, std::u16string_view serial) {
  for (size_t i = 0; i < link.DeviceList.size(); ++i) {
    if (link.Names.SerialNumber(link.DeviceList[i].NameIndex) == serial) return static_cast<int>(i);
  }
  return -1;
}

std::vector<int> FindDevicesBySerial(const InstrumentLink& link, std::u16string_view serial) {
  std::vector<int> found;
  for (size_t i = 0; i < link.DeviceList.size(); ++i) {
    if (link.Names.SerialNumber(link.DeviceList[i].NameIndex) == serial) found.push_back(static_cast<int>(i));
  }
  return found;
}

std::string DeviceWhere(const InstrumentLink& link, const DeviceEntry& entry) {
  if (!entry.IsNetwork) return PortName(entry.PortOrUnit);
  std::string where = "unit " + std::to_string(entry.PortOrUnit + 1);
  if (entry.PortOrUnit < 0 || entry.PortOrUnit >= kUnitSlots) return where;
  return where + " (" + AddressText(link.Units[entry.PortOrUnit].PeerAddress.load()) + ")";
}
