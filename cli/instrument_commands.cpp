// Batch commands and the target write under the Run page's lock rule.

#include "cli/instrument_commands.h"

#include "cli/lock_reason.h"
#include "link/busy_guards.h"
#include "link/conversations.h"
#include "link/settings_writer.h"
#include "protocol/codes.h"
#include "protocol/decimal_field.h"
#include "protocol/frames.h"
#include "protocol/lock_state.h"
#include "protocol/number_text.h"
#include "protocol/numeric_rules.h"
#include "protocol/settings_parameters.h"
#include "protocol/typed_entry.h"

namespace {

// The display shows at most six decimals; the batch quantity has no more.
constexpr int kMaxPlaces = 6;

// Stopping is what a running batch needs, so "batch in progress" does not
// hold it back; the other locks do.
bool StopAllowed(int state) { return TargetEditingAllowed(state) || state == kBatchInProgress; }

std::optional<Failure> CheckLock(InstrumentLink& link, bool stopping, const std::string& then) {
  int state;
  {
    SingleExchange exchange(link);
    state = ReadLockState(link);
  }
  bool allowed = stopping ? StopAllowed(state) : TargetEditingAllowed(state);
  if (!allowed) return LockFailure(state, then);
  return std::nullopt;
}

// Sends a frame the instrument answers with one byte; `what` names it in
// the failure ("target 12.50"), `undone` says what did not happen.
std::optional<Failure> Send(InstrumentLink& link, const uint8_t* frame, const std::string& what,
                            const std::string& undone) {
  WriteEnd end;
  {
    SingleExchange exchange(link);
    end = SendForAcknowledgement(link, frame);
  }
  switch (end) {
    case WriteEnd::kDone:
      return std::nullopt;
    case WriteEnd::kRefused:
      return Failure{kExitRefused, "the instrument refused " + what};
    case WriteEnd::kDisconnected:
      return Failure{kExitNoInstrument, what + " " + undone + ": the instrument was disconnected"};
    case WriteEnd::kNotAnswering:
    case WriteEnd::kNotBuilt:
      break;
  }
  return Failure{kExitNoInstrument,
                 what + " " + undone + ": the instrument is not answering; check its cable and try again"};
}

// Why a typed target does not fit, naming the targets that do.
std::string NotATarget(const std::string& typed, int places, const TypedEntry& entry) {
  const bool number = ReadWholeNumber(typed).has_value();
  std::string why = number ? "target " + typed + " does not fit the instrument's batch quantity (" +
                                 std::to_string(places) + " decimal places)"
                           : "target \"" + typed + "\" is not a number";
  return why + ": the largest target that fits is " + entry.largest + ", the smallest " +
         FitFixedPlaces("-1e99", places) + "; nothing was written";
}

}  // namespace

const char* BatchActionWord(BatchAction action) {
  return action == BatchAction::kStart ? "start" : action == BatchAction::kStop ? "stop" : "reset";
}

const char* BatchActionDone(BatchAction action) {
  return action == BatchAction::kStart ? "Started" : action == BatchAction::kStop ? "Stopped" : "Reset";
}

std::optional<Failure> SendBatchAction(InstrumentLink& link, BatchAction action) {
  const uint8_t command = action == BatchAction::kStart  ? kStartBatch
                          : action == BatchAction::kStop ? kStopBatch
                                                         : kResetBatch;
  if (auto failure = CheckLock(link, action == BatchAction::kStop, "")) return failure;
  uint8_t frame[kMinFrameBuffer];
  BuildCommand(frame, command);
  return Send(link, frame, std::string("batch ") + BatchActionWord(action), "not done");
}

std::optional<Failure> WriteBatchTarget(InstrumentLink& link, const InstrumentSettings& settings,
                                        const std::string& serial, const std::string& typed, std::string& written) {
  const SettingsParameter& quantity = *FindSettingsParameter(param::kBatchQuantity);
  if (!IsPresent(quantity, settings)) return Failure{kExitRefused, serial + " has no batch target: nothing was written"};
  const int places = settings.batchDecimalPlaces;
  if (places > kMaxPlaces) {
    return Failure{kExitRefused, "the instrument reports " + std::to_string(places) +
                                     " batch decimal places, more than the display's " + std::to_string(kMaxPlaces) +
                                     ": set them on the instrument first; nothing was written"};
  }
  const TypedEntry entry = EnterQuantity(typed, places);
  if (!entry.accepted) return Failure{kExitRefused, NotATarget(typed, places, entry)};

  ValueBytes field{};
  EncodeExact(field.data(), entry.text, FieldLayout::kQuantity);  // six digits at most: it fits
  if (auto failure = CheckLock(link, false, "; nothing was written")) return failure;
  uint8_t frame[kMinFrameBuffer];
  if (BuildValueWrite(frame, param::kBatchQuantity, field.data()) == 0)
    return Failure{kExitRefused, "target " + entry.text + " has no form the instrument takes; nothing was written"};
  if (auto failure = Send(link, frame, "target " + entry.text, "not written")) return failure;
  // What the instrument now holds: the field has no negative zero.
  written = entry.text;
  if (written.front() == '-' && ExactFieldText(field.data()) == "0") written.erase(0, 1);
  return std::nullopt;
}
