#include "link/link_lifecycle.h"

#include <algorithm>

#include "link/exchanges.h"
#include "link/network_worker.h"
#include "link/serial_connection.h"
#include "protocol/codes.h"

void CreateLink(InstrumentLink& link, const NetworkSettings& settings, const RelayAccess& access) {
  StopNetworkWorker(link);  // a session created again starts from scratch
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
  link.Access = access;
  link.Created = true;
  if (link.NetworkEnabled == 1) {
    // Serial mode, no units and every slot free, as set above.
    link.ThreadRun = 1;
    // A failed setup ends the worker silently; the tool then sees no units.
    StartNetworkWorker(link);
  }
}

void ShutDownLink(InstrumentLink& link) {
  if (!link.Created) return;
  if (link.NetworkMode == 0 && link.LinkOpen) {
    const uint8_t closing[] = {kClosing, kCr, 0};
    SendText(link, closing, true);  // the instrument's answer changes nothing
    ClosePort(link);
  }
  // Woken at once; a unit's socket is closed and its slot freed.
  StopNetworkWorker(link);
  ClosePort(link);
  link.Created = false;
}
