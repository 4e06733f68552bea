#pragma once
// The one link through which every exchange with an instrument passes, and
// the process-wide link state beside it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/unit_slot.h"
#include "platform/serial_io.h"

inline constexpr int kFrameBufferSize = 32;
inline constexpr int kUnitSlots = 32;
inline constexpr int kReplySize = 30;

struct InstrumentLink {
  // The open serial port; empty when no port is open.
  std::unique_ptr<SerialIo> SerialHandle;
  // The network worker; not joinable when network access is off.
  std::thread NetworkThread;
  // Pages build the outgoing command frame here (NUL-terminated).
  uint8_t FrameBuffer[kFrameBufferSize] = {};
  // 1 while the network worker is to keep running.
  std::atomic<int> ThreadRun{0};
  // 1 while a page performs a single exchange; the page timer posts no
  // PollTick meanwhile.
  uint8_t BusyPoll = 0;
  // 1 during an operation of several exchanges; pages skip their PollTick
  // work meanwhile.
  uint8_t BusyLong = 0;
  // Relay-unit slot of the selected network instrument.
  int CurrentUnit = 0;
  // Greeting to UDP NetPort, relay connections on TCP NetPort + 1.
  int NetPort = 0;
  // Relay address in network byte order, greeted when FixedAddress is 1.
  uint8_t RelayAddress[4] = {};
  std::string RelayHost;
  std::string RelayExtra;
  int FixedAddress = 0;
  int AddressIsName = 0;
  // 1 when the current instrument is behind a relay unit.
  int NetworkMode = 0;
  int NetworkEnabled = 0;
  UnitSlot Units[kUnitSlots];
  std::atomic<int> UnitCount{0};
};

struct DeviceEntry {
  int32_t IsNetwork;   // 0 serial port, 1 relay unit
  int32_t NameIndex;   // index into the name table
  int32_t PortOrUnit;  // COM port number, or Units slot
};

// The link, from the Connection page's first showing to the program's end.
extern InstrumentLink* TheLink;

// Every reply, serial or network, lands here and is read in place.
extern uint8_t ReplyBuffer[kReplySize];
// Instruments found by the last scan, in scan order.
extern std::vector<DeviceEntry> DeviceList;
// A serial port is open on the link.
extern bool LinkOpen;
// A network exchange or keep-alive failed, or the worker's poll failed.
extern std::atomic<bool> NetFault;
// Slot of the unit whose exchange failed; -1 when not tied to a unit.
extern std::atomic<int> FailedUnit;
// The network worker accepted a relay connection.
extern std::atomic<bool> NewUnit;
// Next slot to get a keep-alive, advanced by one per page poll.
extern int KeepAliveUnit;
// Name-table index of the instrument last connected; -1 before any.
extern int CurrentNameIndex;

// Reports relay unit u as failed: FailedUnit = u, NetFault set.
void FaultUnit(int u);
// Closes the socket of relay unit u when it is connected, frees its slot and
// lowers UnitCount by one, never below 0.
void CloseUnit(int u);
