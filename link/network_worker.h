#pragma once
// The network worker: a thread of its own that greets relay units by UDP
// once a second, accepts their TCP connections into the 32 slots of the
// session, and hands what they send to the slot queues (link/unit_slot.h).
// It sleeps in poll() only: on the listener while a slot is free, the
// greeting socket, each unit's socket (for writing only until its Writable
// is raised) and the session's wake descriptor, for at most the time until
// the next greeting is due.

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
