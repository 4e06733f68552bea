#include "link/link_lifecycle.h"

#include <algorithm>

#include "link/exchanges.h"
#include "link/serial_connection.h"
#include "protocol/codes.h"

void CreateLink(InstrumentLink& link, const NetworkSettings& settings) {
  ClosePort(link);
  link.NetworkMode = 0;
  link.BusyLong = 0;
  for (UnitSlot& unit : link.Units) unit.Reset();
  link.UnitCount = 0;
  link.NetworkEnabled = settings.NetworkEnabled;
  link.FixedAddress = settings.FixedAddress;
  link.AddressIsName = settings.AddressIsName;
  link.NetPort = settings.NetPort;
  std::copy(std::begin(settings.RelayAddress), std::end(settings.RelayAddress), link.RelayAddress);
  link.RelayHost = settings.RelayHost;
  link.RelayExtra = settings.RelayExtra;
  link.Created = true;
}

void ShutDownLink(InstrumentLink& link) {
  if (!link.Created) return;
  if (link.NetworkMode == 0 && link.LinkOpen) {
    const uint8_t closing[] = {kClosing, kCr, 0};
    SendText(link, closing, true);  // the instrument's answer changes nothing
    ClosePort(link);
  }
  if (link.NetworkEnabled == 1) {
    link.ThreadRun = 0;  // the worker notices within one pass of its loop
    if (link.NetworkThread.joinable()) link.NetworkThread.join();
  }
  ClosePort(link);
  link.Created = false;
}
