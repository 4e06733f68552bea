#include "link/instrument_link.h"

InstrumentLink* TheLink = nullptr;

uint8_t ReplyBuffer[kReplySize] = {};
std::vector<DeviceEntry> DeviceList;
bool LinkOpen = false;
std::atomic<bool> NetFault{false};
std::atomic<int> FailedUnit{-1};
std::atomic<bool> NewUnit{false};
int KeepAliveUnit = 0;
int CurrentNameIndex = -1;

void FaultUnit(int u) {
  FailedUnit = u;
  NetFault = true;
}

void CloseUnit(int u) {
  if (!TheLink || u < 0 || u >= kUnitSlots) return;
  UnitSlot& unit = TheLink->Units[u];
  if (unit.Connected != 1) return;
  CloseSocket(unit.Socket);
  unit.Connected = 0;
  // Lowered by one but never below 0, also when the worker counts an accept
  // meanwhile.
  int count = TheLink->UnitCount.load();
  while (count > 0 && !TheLink->UnitCount.compare_exchange_weak(count, count - 1)) {
  }
}
