// OpenPort, ClosePort and ConnectDevice.

#include "link/serial_connection.h"

#include <memory>

#include "link/exchanges.h"
#include "platform/port_registry.h"
#include "protocol/codes.h"

namespace {

constexpr qint32 kLineBaud = 115200;
// The search opens ports at this rate, as the instrument's first tool did.
constexpr qint32 kSearchBaud = 128000;
constexpr int kSearchFirst = 1;
constexpr int kSearchLast = 9;
constexpr int kProbeTries = 3;
constexpr int kProbeWaitMs = 10;

std::unique_ptr<SerialPort> OpenSystemPort(int number, OpenError* error = nullptr) {
  std::string path = SystemPortFor(number);
  if (error) *error = OpenError::NotFound;
  if (path.empty()) return nullptr;
  auto port = std::make_unique<SerialPort>();
  bool opened = port->Open(QString::fromStdString(path));
  if (error) *error = port->LastOpenError();
  return opened ? std::move(port) : nullptr;
}

// The instrument's line and the bounded time-outs, under which a reply is
// awaited, then a clean start.
void SetInstrumentLine(SerialPort& port) {
  port.SetLine(kLineBaud);
  port.SetReadTimeouts(ReadTimeouts::Bounded);
  port.Purge();
  port.ClearErrors();
}

void TakePort(InstrumentLink& link, std::unique_ptr<SerialPort> port) {
  link.SerialHandle = std::move(port);
  link.LinkOpen = true;
}

// The probe goes over the port being searched, also while the current
// instrument is behind a relay unit.
bool Answers(SerialPort& port) {
  for (int t = 0; t < kProbeTries; ++t) {
    port.TransmitPriority(kProbe);
    if (WaitAckOnPort(&port, kProbeWaitMs)) return true;
  }
  return false;
}

int SearchPorts(InstrumentLink& link) {
  for (int p = kSearchFirst; p <= kSearchLast; ++p) {
    auto port = OpenSystemPort(p);
    if (!port) continue;
    port->SetLine(kSearchBaud);  // a pseudo-terminal may refuse this rate; the probe decides
    port->SetReadTimeouts(ReadTimeouts::Immediate);
    port->Purge();
    if (port->ClearErrors().errors) continue;  // the port closes with it
    if (Answers(*port)) {
      // From here on it serves ordinary exchanges.
      SetInstrumentLine(*port);
      TakePort(link, std::move(port));
      return p;
    }
  }
  return 0;
}

}  // namespace

std::unique_ptr<SerialPort> OpenInstrumentPort(int n, OpenError* failure) {
  auto port = OpenSystemPort(n, failure);
  if (port) SetInstrumentLine(*port);
  return port;
}

int OpenPort(InstrumentLink& link, int n, OpenError* failure) {
  if (n == 0) return SearchPorts(link);
  auto port = OpenInstrumentPort(n, failure);
  if (!port) return kOpenFailed;
  TakePort(link, std::move(port));
  return n;
}

void ClosePort(InstrumentLink& link) {
  if (!link.SerialHandle) return;
  SerialIo& port = *link.SerialHandle;
  port.Purge();
  port.ClearErrors();
  link.SerialHandle.reset();  // closes the device
  link.LinkOpen = false;
}

ConnectResult ConnectDevice(InstrumentLink& link, int index) {
  ClosePort(link);
  DeviceEntry entry = link.DeviceList.at(static_cast<size_t>(index));
  ConnectResult result;
  link.StreamBytes = 0;  // another instrument's stream may be shorter
  if (entry.IsNetwork) {
    link.NetworkMode = 1;
    link.CurrentUnit = entry.PortOrUnit;
  } else {
    link.NetworkMode = 0;
    if (OpenPort(link, entry.PortOrUnit, &result.portError) != entry.PortOrUnit) return result;
  }
  // An instrument in use keeps its name in the file.
  entry.NameIndex = link.Names.KeepName(entry.NameIndex);
  // Another instrument has settings of its own: none of the last one's
  // values or present flags may show for it.
  if (entry.NameIndex != link.CurrentNameIndex) link.Settings = InstrumentSettings{};
  link.CurrentNameIndex = entry.NameIndex;
  result.connected = true;
  result.nameIndex = entry.NameIndex;
  return result;
}
