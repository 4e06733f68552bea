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
};

// Worker side: raises `cause`; calls WorkerReported when it is new in this
// run.
void RaiseWorkerReport(InstrumentLink& link, WorkerReport cause);

// UI side: the causes raised in this run and not taken before, each handed
// out once per run.
unsigned TakeWorkerReports(InstrumentLink& link);
