// batch start|stop|reset and target: the Run page's one-frame commands and
// its target write, under its lock rule: the instrument is asked for its
// lock state first and a locked one is refused with the reason.

#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/instrument_session.h"
#include "cli/lock_reason.h"
#include "cli/settings_lines.h"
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

std::string InstrumentName(const CommandLine& line, std::size_t at) {
  return line.arguments.size() > at ? line.arguments[at] : std::string();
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

int RunBatch(const CommandLine& line) {
  const std::string& action = line.arguments.front();
  uint8_t command = action == "start" ? kStartBatch : action == "stop" ? kStopBatch : kResetBatch;
  InstrumentSession session(line.relayWaitMs);
  FoundInstrument instrument;
  if (auto failure = session.Connect(InstrumentName(line, 1), &instrument)) return Report(*failure);
  InstrumentLink& link = session.Link();
  if (auto failure = CheckLock(link, command == kStopBatch, "")) return Report(*failure);
  uint8_t frame[kMinFrameBuffer];
  BuildCommand(frame, command);
  if (auto failure = Send(link, frame, "batch " + action, "not done")) return Report(*failure);
  const char* done = command == kStartBatch ? "Started" : command == kStopBatch ? "Stopped" : "Reset";
  std::printf("%s the batch on %s\n", done, instrument.serial.c_str());
  return kExitSuccess;
}

// The target checked against the batch quantity field in the instrument's
// batch decimal places, as the Run page's editor takes it, and written
// exactly as accepted.
int RunTarget(const CommandLine& line) {
  const std::string& typed = line.arguments.front();
  InstrumentSession session(line.relayWaitMs);
  FoundInstrument instrument;
  if (auto failure = session.Connect(InstrumentName(line, 1), &instrument)) return Report(*failure);
  InstrumentLink& link = session.Link();
  InstrumentSettings& settings = link.Settings;
  if (auto failure = ReadInstrumentSettings(session, settings)) return Report(*failure);

  const SettingsParameter& quantity = *FindSettingsParameter(param::kBatchQuantity);
  if (!IsPresent(quantity, settings)) {
    return Report({kExitRefused, instrument.serial + " has no batch target: nothing was written"});
  }
  const int places = settings.batchDecimalPlaces;
  if (places > kMaxPlaces) {
    return Report({kExitRefused, "the instrument reports " + std::to_string(places) +
                                     " batch decimal places, more than the display's " +
                                     std::to_string(kMaxPlaces) +
                                     ": set them on the instrument first; nothing was written"});
  }
  const TypedEntry entry = EnterQuantity(typed, places);
  if (!entry.accepted) return Report({kExitRefused, NotATarget(typed, places, entry)});

  ValueBytes field{};
  EncodeExact(field.data(), entry.text, FieldLayout::kQuantity);  // six digits at most: it fits
  if (auto failure = CheckLock(link, false, "; nothing was written")) return Report(*failure);
  uint8_t frame[kMinFrameBuffer];
  if (BuildValueWrite(frame, param::kBatchQuantity, field.data()) == 0)
    return Report({kExitRefused, "target " + entry.text + " has no form the instrument takes; nothing was written"});
  const std::string what = "target " + entry.text;
  if (auto failure = Send(link, frame, what, "not written")) return Report(*failure);
  // What the instrument now holds: the field has no negative zero.
  std::string held = entry.text;
  if (held.front() == '-' && ExactFieldText(field.data()) == "0") held.erase(0, 1);
  std::printf("Wrote target %s to %s\n", held.c_str(), instrument.serial.c_str());
  return kExitSuccess;
}
