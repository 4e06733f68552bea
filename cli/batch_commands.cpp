// batch start|stop|reset and target: the Run page's one-frame commands and
// its target write, under its lock rule: the instrument is asked for its
// lock state first and a locked one is refused with the reason.

#include <QString>
#include <string>

#include "cli/commands.h"
#include "cli/instrument_session.h"
#include "cli/lock_reason.h"
#include "link/busy_guards.h"
#include "link/conversations.h"
#include "link/exchanges.h"
#include "protocol/codes.h"
#include "protocol/frames.h"
#include "protocol/lock_state.h"
#include "protocol/numeric_rules.h"
#include "protocol/value_field.h"

namespace {

// Batch commands and the target write are answered with one byte.
constexpr int kCommandReply = 1;
constexpr uint8_t kRefused = 0x15;

// Stopping is what a running batch needs, so "batch in progress" does not
// hold it back; the other locks do.
bool StopAllowed(int state) { return TargetEditingAllowed(state) || state == kBatchInProgress; }

std::optional<Failure> CheckLock(InstrumentLink& link, bool stopping) {
  int state;
  {
    SingleExchange exchange(link);
    state = ReadLockState(link);
  }
  bool allowed = stopping ? StopAllowed(state) : TargetEditingAllowed(state);
  if (!allowed) return Failure{kExitRefused, LockReason(state)};
  return std::nullopt;
}

// Sends a frame that is answered with one byte; a refusal byte is a refusal.
std::optional<Failure> Send(InstrumentLink& link, const uint8_t* frame, const std::string& what) {
  const uint8_t* reply;
  {
    SingleExchange exchange(link);
    reply = Transact(link, frame, kCommandReply);
  }
  if (!reply) return Failure{kExitNoInstrument, "the instrument did not answer " + what + ": check its cable and try again"};
  if (reply[0] == kRefused) return Failure{kExitRefused, "the instrument refused " + what};
  return std::nullopt;
}

std::string InstrumentName(const CommandLine& line, std::size_t at) {
  return line.arguments.size() > at ? line.arguments[at] : std::string();
}

}  // namespace

int RunBatch(const CommandLine& line) {
  const std::string& action = line.arguments.front();
  uint8_t command = action == "start" ? kStartBatch : action == "stop" ? kStopBatch : kResetBatch;
  InstrumentSession session(line.relayWaitMs);
  if (auto failure = session.Connect(InstrumentName(line, 1))) return Report(*failure);
  InstrumentLink& link = session.Link();
  if (auto failure = CheckLock(link, command == kStopBatch)) return Report(*failure);
  uint8_t frame[kMinFrameBuffer];
  BuildCommand(frame, command);
  if (auto failure = Send(link, frame, "batch " + action)) return Report(*failure);
  return kExitSuccess;
}

// The target in the instrument's form, with its batch decimal places, as
// the Run page's editor writes it.
int RunTarget(const CommandLine& line) {
  const std::string& typed = line.arguments.front();
  bool number = false;
  QString::fromStdString(typed).toDouble(&number);  // C locale: a point, never a comma
  if (!number) return Report({kExitUsage, "target takes a number such as 125.5, not \"" + typed + "\""});
  InstrumentSession session(line.relayWaitMs);
  if (auto failure = session.Connect(InstrumentName(line, 1))) return Report(*failure);
  InstrumentLink& link = session.Link();
  InstrumentSettings& settings = link.Settings;
  bool read;
  {
    SingleExchange exchange(link);
    read = ReadSettings(link, settings);
  }
  if (!read) return Report({kExitNoInstrument, "the instrument's settings could not be read: check its cable and try again"});
  if (auto failure = CheckLock(link, false)) return Report(*failure);
  EncodeText(settings.batchQuantity.data(), FormatFixedPlaces(typed, settings.batchDecimalPlaces));
  uint8_t frame[kMinFrameBuffer];
  BuildValueWrite(frame, param::kBatchQuantity, settings.batchQuantity.data());
  if (auto failure = Send(link, frame, "the target")) return Report(*failure);
  return kExitSuccess;
}
