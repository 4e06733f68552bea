#pragma once
// Lets the UI thread's queued messages run in the middle of an exchange.

// Dispatches the queued messages; when none is queued, blocks up to
// maxWaitMs for the next one and dispatches it.
void PumpMessages(int maxWaitMs);

// Whether there is an event loop whose messages PumpMessages runs.
bool CanPumpMessages();

// From any thread: ends a PumpMessages that blocks for the next message.
void WakeMessagePump();
