// ScanInstruments, ReadSerialNumber and FindDeviceBySerial.

#include "link/scan.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link/busy_guards.h"
#include "link/exchanges.h"
#include "link/instrument_link.h"
#include "link/serial_connection.h"
#include "platform/port_registry.h"
#include "platform/usb_ports.h"
#include "protocol/codes.h"
#include "store/name_table.h"

namespace {

constexpr int kPortTries = 3;  // ReadSerialNumber calls per port
constexpr int kAttempts = 4;   // attempts per ReadSerialNumber
constexpr auto kAttemptPause = std::chrono::milliseconds(50);
constexpr int kSerialReplyLength = 9;
constexpr int kUnitWaitMs = 200;

// The query; a relay unit gets it with its NUL.
constexpr uint8_t kSerialQuery[] = {kReadSerial, kCr, 0};
constexpr int kNetworkQueryLength = 3;

// "COM" in any case followed by decimal digits only: the port number, or 0
// when the name is not a COM port. Port 0 is refused as well, since
// OpenPort(0) means the port search.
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

// The text of a serial-number reply of `length` bytes in ReplyBuffer: from
// the second byte to the first zero byte or the reply's end, one character
// per byte, cut to the name table's field. Whatever lies beyond the reply is
// left from an earlier one. A serial port's reply is 9 bytes long.
std::u16string ReplyText(const uint8_t (&reply)[kReplySize], int length = kSerialReplyLength) {
  std::u16string text;
  int end = std::min(length, kReplySize);
  for (int i = 1; i < end && reply[i] != 0 && text.size() < kNameTextMax; ++i) {
    text.push_back(static_cast<char16_t>(reply[i]));
  }
  return text;
}

// One serial attempt; false when it failed. A port that cannot be opened
// is not reported here: the scan tells the operator once, after all tries.
// The question goes over a channel of its own, opened for it and closed
// after it, whatever kind of instrument is current.
bool AskPort(InstrumentLink& link, int port, std::u16string& serial, OpenError& openFailure) {
  ClosePort(link);
  std::unique_ptr<SerialPort> channel = OpenInstrumentPort(port, &openFailure);
  if (!channel) return false;
  const uint8_t* reply = TransactOn(*channel, link.ReplyBuffer, kSerialQuery, kSerialReplyLength);
  channel->Purge();
  channel->ClearErrors();
  channel.reset();
  if (!reply || reply[0] != kSerialNumber) return false;
  serial = ReplyText(link.ReplyBuffer);
  return true;
}

enum class UnitAnswer { kSerial, kRetry, kGiveUp };

// One network attempt. The unit's Connected flag is not looked at: a unit
// that went away fails its send or stays silent.
UnitAnswer AskUnit(InstrumentLink& link, int u, std::u16string& serial) {
  UnitSlot& unit = link.Units[u];
  LongExchange busy(link);
  if (!WaitFlag(unit.Writable, kUnitWaitMs)) return UnitAnswer::kGiveUp;
  unit.ClearReceived();
  if (SendBytes(unit.Socket, kSerialQuery, kNetworkQueryLength) < 0) {
    FaultUnit(link, u);
    return UnitAnswer::kGiveUp;
  }
  // ReplyBuffer is not zeroed first: only the `got` bytes of this reply are
  // the unit's, an 8-character number comes without its zero byte.
  int got = unit.Take(link.ReplyBuffer, kSerialReplyLength, kReplySize, kUnitWaitMs);
  if (got == 0) return UnitAnswer::kGiveUp;
  unit.ClearReceived();
  if (link.ReplyBuffer[0] != kSerialNumber) return UnitAnswer::kRetry;
  serial = ReplyText(link.ReplyBuffer, got);
  return UnitAnswer::kSerial;
}

void AddDevice(InstrumentLink& link, int isNetwork, const std::u16string& serial, int portOrUnit) {
  int index = link.Names.FindOrAddName(serial);
  if (index < 0) return;  // the name table is full
  link.DeviceList.push_back({isNetwork, index, portOrUnit});
}

void ScanPort(InstrumentLink& link, int port, std::vector<UnopenedPort>* unopened) {
  OpenError openFailure = OpenError::None;
  bool everOpened = false;
  for (int t = 0; t < kPortTries; ++t) {
    std::u16string serial = ReadSerialNumber(link, port, false, &openFailure);
    if (!serial.empty()) return AddDevice(link, 0, serial, port);
    everOpened = everOpened || openFailure == OpenError::None;
  }
  if (!everOpened && unopened) unopened->push_back({port, SystemPortFor(port), openFailure});
}

void ScanUnits(InstrumentLink& link) {
  int added = 0;
  for (int u = 0; u < kUnitSlots && added < link.UnitCount; ++u) {
    if (link.Units[u].Connected != 1) continue;
    std::u16string serial = ReadSerialNumber(link, u, true);
    if (serial.empty()) {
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

std::u16string ReadSerialNumber(InstrumentLink& link, int portOrUnit, bool network, OpenError* openFailure) {
  if (openFailure) *openFailure = OpenError::None;
  if (network && (portOrUnit < 0 || portOrUnit >= kUnitSlots)) return {};
  std::u16string serial;
  bool everOpened = false;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kAttemptPause);
    if (!network) {
      OpenError failure = OpenError::None;
      bool answered = AskPort(link, portOrUnit, serial, failure);
      everOpened = everOpened || failure == OpenError::None;
      if (openFailure) *openFailure = everOpened ? OpenError::None : failure;
      if (answered) return serial;
      continue;
    }
    switch (AskUnit(link, portOrUnit, serial)) {
      case UnitAnswer::kSerial:
        return serial;
      case UnitAnswer::kGiveUp:
        return {};
      case UnitAnswer::kRetry:
        break;
    }
  }
  return {};
}

bool ScanInstruments(InstrumentLink& link, std::vector<UnopenedPort>* unopened) {
  link.DeviceList.clear();
  std::vector<std::string> ports;
  if (!ListUsbSerialPorts(ports)) return false;
  for (const std::string& name : ports) {
    if (int port = ComPortNumber(name)) ScanPort(link, port, unopened);
  }
  ScanUnits(link);
  return true;
}

int FindDeviceBySerial(const InstrumentLink& link, std::u16string_view serial) {
  for (size_t i = 0; i < link.DeviceList.size(); ++i) {
    if (link.Names.SerialNumber(link.DeviceList[i].NameIndex) == serial) return static_cast<int>(i);
  }
  return -1;
}
