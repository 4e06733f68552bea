#include "link/instrument_link.h"

#include "link/network_worker.h"

InstrumentLink::~InstrumentLink() { StopNetworkWorker(*this); }

void FaultUnit(InstrumentLink& link, int u) {
  link.FailedUnit = u;
  link.NetFault = true;
}

void CloseUnit(InstrumentLink& link, int u) {
  if (u < 0 || u >= kUnitSlots) return;
  UnitSlot& unit = link.Units[u];
  if (unit.Connected != 1) return;
  if (link.WorkerOwnsSockets) {
    // The request goes first: a slot seen free must already be marked, so
    // the worker does not hand it on with the old descriptor still open.
    unit.CloseRequested = 1;
    unit.Connected = 0;
    link.WorkerWake.Signal();
  } else {
    CloseSocket(unit.Socket);
    unit.Connected = 0;
  }
  // Lowered by one but never below 0, also when the worker counts an accept
  // meanwhile.
  int count = link.UnitCount.load();
  while (count > 0 && !link.UnitCount.compare_exchange_weak(count, count - 1)) {
  }
}
