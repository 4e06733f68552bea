#pragma once
// Conditions the network worker meets that the operator is told about. The
// worker never opens a window: it raises a bit and calls the owner's
// WorkerReported, and the UI thread takes the new bits and shows them.

#include "link/instrument_link.h"

enum WorkerReport : unsigned {
  // Out-of-band (urgent) data on a relay unit's connection: what the
  // socket library's exception set reports for a connected stream socket.
  kExceptionReceived = 1u << 0,
  // Accepting a relay unit's connection failed.
  kAcceptFailed = 1u << 1,
  // The relay host name does not resolve; the group is greeted instead.
  kRelayHostUnknown = 1u << 2,
  // RelayAccess.txt has lines that were not taken (link.Access.problems).
  kRelayAccessProblems = 1u << 3,
};

// Worker side: raises `cause`; calls WorkerReported when it is new in this
// run.
void RaiseWorkerReport(InstrumentLink& link, WorkerReport cause);

// UI side: the causes raised in this run and not taken before, each handed
// out once per run.
unsigned TakeWorkerReports(InstrumentLink& link);

// Worker side: a connection from `peer` (network byte order) was refused;
// the worker reports each address once a run. WorkerReported is called
// when the list of refused addresses not yet taken was empty, so a burst
// of them makes one call.
void ReportRefusedPeer(InstrumentLink& link, uint32_t peer);
// Any thread: the refused addresses reported and not taken before, in the
// order they came.
std::vector<uint32_t> TakeRefusedPeers(InstrumentLink& link);
