#pragma once
// The instrument session: the one link through which every exchange with an
// instrument passes, and everything that belongs to it. The main window owns
// one for the program's life; pages, the scan and the dialogs are handed it
// by reference.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/name_directory.h"
#include "link/unit_slot.h"
#include "platform/serial_io.h"
#include "platform/wake_event.h"
#include "protocol/instrument_settings.h"
#include "store/relay_access.h"

inline constexpr int kFrameBufferSize = 32;
inline constexpr int kUnitSlots = 32;
inline constexpr int kReplySize = 30;

struct DeviceEntry {
  int32_t IsNetwork;   // 0 serial port, 1 relay unit
  int32_t NameIndex;   // index into the name table
  int32_t PortOrUnit;  // COM port number, or Units slot

  bool operator==(const DeviceEntry&) const = default;
};

struct InstrumentLink {
  // The name table the scan looks serial numbers up in; owned by whoever
  // owns the session.
  explicit InstrumentLink(NameDirectory& names) : Names(names) {}
  // A worker still running is stopped and awaited.
  ~InstrumentLink();
  InstrumentLink(const InstrumentLink&) = delete;
  InstrumentLink& operator=(const InstrumentLink&) = delete;

  NameDirectory& Names;
  // True from the Connection page's first showing, which loads the network
  // settings, until the program's end shuts the session down.
  bool Created = false;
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
  // Set on a link of its own that talks to one relay unit of another
  // link's network worker (the service polls each instrument on a thread
  // and link of its own): the exchanges then use that link's slots, and
  // leave Units alone. The other link and its worker outlive this one.
  UnitSlot* SharedUnits = nullptr;

  // The network worker's side of the session (link/network_worker.h).
  // TCP port the worker listens on for relay units; 0 while none.
  std::atomic<int> ListenPort{0};
  // Interface the multicast greeting leaves by, network byte order; all
  // zero: the system's default route.
  uint8_t MulticastInterface[4] = {};
  // Wakes the worker out of poll(): a unit to close, or the stop.
  WakeEvent WorkerWake;
  // True while a worker runs: it alone closes the slots' sockets then, so
  // that no descriptor is closed while it polls on it.
  std::atomic<bool> WorkerOwnsSockets{false};
  // Passes of the worker's loop since it started; each one follows a
  // socket event, a wake-up or a due greeting, never an idle spin.
  std::atomic<unsigned long> WorkerPasses{0};
  // WorkerReport bits (link/worker_reports.h) raised in this run.
  std::atomic<unsigned> WorkerReports{0};
  // Bits already handed to the UI thread in this run; UI thread only.
  unsigned ShownWorkerReports = 0;
  // Called on the worker thread when a new WorkerReport bit is raised or a
  // refused address is queued; the owner sets it before the worker starts
  // and must not block in it.
  std::function<void()> WorkerReported;
  // Who the relay listener takes (RelayAccess.txt), set at creation.
  RelayAccess Access;
  // Addresses whose connections were refused, not yet shown.
  std::mutex RefusedMutex;
  std::vector<uint32_t> RefusedPeers;

  // Every reply, serial or network, lands here and is read in place.
  uint8_t ReplyBuffer[kReplySize] = {};
  // Bytes of the last whole reading stream (0 before one, or after one
  // broke off): the next stream is awaited whole, so a poll wakes its
  // reader once rather than once a record.
  int StreamBytes = 0;
  // Instruments found by the last scan, in scan order.
  std::vector<DeviceEntry> DeviceList;
  // A serial port is open on the link.
  bool LinkOpen = false;
  // A network exchange or keep-alive failed, or the worker's poll failed.
  std::atomic<bool> NetFault{false};
  // Slot of the unit whose exchange failed; -1 when not tied to a unit.
  std::atomic<int> FailedUnit{-1};
  // The network worker accepted a relay connection.
  std::atomic<bool> NewUnit{false};
  // Next slot to get a keep-alive, advanced by one per page poll.
  int KeepAliveUnit = 0;
  // Name-table index of the instrument last connected; -1 before any.
  int CurrentNameIndex = -1;
  // The settings block every page reads and writes.
  InstrumentSettings Settings;

  // Operations of several exchanges and waits that let window messages run,
  // in progress now (nested ones count each). Device events wait until it
  // is back at 0; the owner learns of that through OperationsEnded.
  int OperationDepth = 0;
  std::function<void()> OperationsEnded;

  // Settings writes under way (link/busy_guards.h); UI thread only.
  int WritesUnderWay = 0;

  // A scan is asking the ports; UI thread only. A second scan is refused
  // meanwhile.
  bool Scanning = false;
  // Set (on the UI thread, read by the port probes) to end a running scan:
  // each probe stops before its next attempt.
  std::atomic<bool> StopScan{false};
};

// Reports relay unit u as failed: FailedUnit = u, NetFault set.
void FaultUnit(InstrumentLink& link, int u);
// Frees relay unit u's slot when it is connected and lowers UnitCount by
// one, never below 0. Its socket is closed at once, or, while a network
// worker runs, by the worker at the start of its next pass (it is woken for
// it); the slot is not handed to a new connection before that.
void CloseUnit(InstrumentLink& link, int u);
