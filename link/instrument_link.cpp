#include "link/instrument_link.h"

InstrumentLink::~InstrumentLink() {
  ThreadRun = 0;
  if (NetworkThread.joinable()) NetworkThread.join();
}

void FaultUnit(InstrumentLink& link, int u) {
  link.FailedUnit = u;
  link.NetFault = true;
}

void CloseUnit(InstrumentLink& link, int u) {
  if (u < 0 || u >= kUnitSlots) return;
  UnitSlot& unit = link.Units[u];
  if (unit.Connected != 1) return;
  CloseSocket(unit.Socket);
  unit.Connected = 0;
  // Lowered by one but never below 0, also when the worker counts an accept
  // meanwhile.
  int count = link.UnitCount.load();
  while (count > 0 && !link.UnitCount.compare_exchange_weak(count, count - 1)) {
  }
}
