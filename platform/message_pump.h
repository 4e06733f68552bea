#pragma once
// Lets the UI thread's queued messages run in the middle of an exchange.

// Dispatches the queued messages; when none is queued, blocks up to
// maxWaitMs for the next one and dispatches it.
void PumpMessages(int maxWaitMs);
