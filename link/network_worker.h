#pragma once
// The network worker: a thread of its own that greets relay units by UDP
// once a second, accepts their TCP connections, and hands what they send to
// the slot queues (link/unit_slot.h). A connection is taken only from an
// address the relay access lets in (link/peer_filter.h), and gets one of the
// 32 slots of the session only once it gave the serial number of the
// instrument behind it (link/pending_peers.h); until then, and at most 2 s,
// it waits in a pending list of the worker's own. NewUnit is raised for
// identified units only. A relay host name is looked up on a thread of its
// own (link/host_lookup.h). The worker sleeps in poll() only: on the
// listener, the pending connections, each unit's socket (for writing only
// until its Writable is raised) and the session's wake descriptor, for at
// most the time until the next greeting or pending deadline.

#include "link/instrument_link.h"

inline constexpr int kWorkerStopped = 0;
inline constexpr int kWorkerSocketFailed = 1;
inline constexpr int kWorkerBindFailed = 2;

// The worker's body: 0 after a normal stop (ThreadRun found 0), 1 when a
// socket could not be made, 2 when the listener could not be bound. Reads
// NetPort, FixedAddress, AddressIsName, RelayAddress, RelayHost and
// MulticastInterface once at its start. On return every socket it made or
// accepted is closed and every slot's Connected is 0; UnitCount keeps its
// value.
int NetworkWorker(InstrumentLink& link);

// Starts the worker in NetworkThread (ThreadRun must be 1) and returns once
// its sockets are set up, with the setup's result (0, 1 or 2); ListenPort is
// then the port bound. Resets the run's WorkerReports and pass count.
int StartNetworkWorker(InstrumentLink& link);

// Tells a running worker to stop (ThreadRun 0, woken at once) and waits for
// its end; nothing when none runs. Never waits for the UI thread.
void StopNetworkWorker(InstrumentLink& link);
