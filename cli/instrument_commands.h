#pragma once
// The Run page's one-frame batch commands and its target write, on the
// instrument connected to a link, under the page's lock rule: the
// instrument is asked for its lock state first and a locked one is refused
// with the reason, and nothing is sent that the instrument did not
// acknowledge being able to take. kessor-cli batch and target use them, and
// the service for commands from the broker.

#include <optional>
#include <string>

#include "cli/exit_status.h"
#include "link/instrument_link.h"
#include "protocol/instrument_settings.h"

enum class BatchAction { kStart, kStop, kReset };

// "start", "stop", "reset".
const char* BatchActionWord(BatchAction action);
// "Started", "Stopped", "Reset".
const char* BatchActionDone(BatchAction action);

// Sends the batch command after the lock check; nullopt when the
// instrument acknowledged it.
std::optional<Failure> SendBatchAction(InstrumentLink& link, BatchAction action);

// Writes `typed` as the batch target, checked against the batch quantity
// field in the batch decimal places of `settings` (read from the
// instrument) as the Run page's editor takes it. `serial` names the
// instrument in a refusal. On success `written` holds the target the
// instrument now holds ("250.00").
std::optional<Failure> WriteBatchTarget(InstrumentLink& link, const InstrumentSettings& settings,
                                        const std::string& serial, const std::string& typed, std::string& written);
