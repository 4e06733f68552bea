// OpenPort, ClosePort and ConnectDevice.

#include "link/serial_connection.h"

#include <memory>

#include "link/connection_view.h"
#include "link/exchanges.h"
#include "link/instrument_link.h"
#include "link/name_directory.h"
#include "platform/port_registry.h"
#include "platform/responder.h"
#include "platform/serial_port.h"
#include "protocol/codes.h"
#include "resources/strings.h"

ConnectionView* LinkView = nullptr;
NameDirectory* Names = nullptr;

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

void TakePort(std::unique_ptr<SerialPort> port) {
  TheLink->SerialHandle = std::move(port);
  LinkOpen = true;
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

int SearchPorts() {
  for (int p = kSearchFirst; p <= kSearchLast; ++p) {
    auto port = OpenSystemPort(p);
    if (!port) continue;
    port->SetLine(kSearchBaud);  // a pseudo-terminal may refuse this rate; the probe decides
    port->SetReadTimeouts(ReadTimeouts::Immediate);
    port->Purge();
    if (port->ClearErrors().errors) continue;  // the port closes with it
    if (Answers(*port)) {
      // From here on it serves ordinary exchanges: the instrument's line and
      // the bounded time-outs, under which a reply is awaited, not the
      // search's immediate reads.
      port->SetLine(kLineBaud);
      port->SetReadTimeouts(ReadTimeouts::Bounded);
      port->Purge();
      port->ClearErrors();
      TakePort(std::move(port));
      return p;
    }
  }
  return 0;
}

}  // namespace

int OpenPort(int n, OpenError* quietFailure) {
  if (n == 0) return SearchPorts();
  auto port = OpenSystemPort(n, quietFailure);
  if (!port) {
    if (!quietFailure) CurrentResponder().ShowMessage(u"Port no longer available");
    return kOpenFailed;
  }
  port->SetLine(kLineBaud);
  port->SetReadTimeouts(ReadTimeouts::Bounded);
  port->Purge();
  port->ClearErrors();
  TakePort(std::move(port));
  return n;
}

void ClosePort() {
  if (!TheLink || !TheLink->SerialHandle) return;
  SerialIo& port = *TheLink->SerialHandle;
  port.Purge();
  port.ClearErrors();
  TheLink->SerialHandle.reset();  // closes the device
  LinkOpen = false;
}

void ConnectDevice(int index) {
  ClosePort();
  const DeviceEntry entry = DeviceList.at(static_cast<size_t>(index));
  if (entry.IsNetwork) {
    TheLink->NetworkMode = 1;
    TheLink->CurrentUnit = entry.PortOrUnit;
  } else {
    TheLink->NetworkMode = 0;
    if (OpenPort(entry.PortOrUnit) != entry.PortOrUnit) return;
  }
  if (LinkView && Names) {
    std::u16string name = Names->FriendlyName(entry.NameIndex);
    LinkView->ShowConnectionStatus(LoadString(kConnectedToString) + name);
    LinkView->SetInstrumentText(name);
  }
  CurrentNameIndex = entry.NameIndex;
}
