#include "link/instrument_link.h"

InstrumentLink* TheLink = nullptr;

uint8_t ReplyBuffer[kReplySize] = {};
std::vector<DeviceEntry> DeviceList;
bool LinkOpen = false;
std::atomic<bool> NetFault{false};
std::atomic<int> FailedUnit{-1};
std::atomic<bool> NewUnit{false};
int KeepAliveUnit = 0;
int KeepAliveMisses = 0;
int CurrentNameIndex = -1;
