// InstrumentPoller: one instrument's thread.

#include "cli/instrument_poller.h"


#include "cli/instrument_commands.h"
#include "cli/instrument_session.h"
#include "cli/mqtt_commands.h"
#include "cli/reading_poll.h"
#include "link/busy_guards.h"
#include "link/conversations.h"
#include "link/exchanges.h"
#include "link/scan.h"
#include "link/serial_connection.h"
#include "platform/serial_port.h"
#include "protocol/codes.h"
#include "cli/batch_watch.h"

namespace {

using Clock = std::chrono::steady_clock;

// Exchanges failing one after another this often: the instrument is gone.
constexpr int kFailuresToGiveUp = 3;
// Commands waiting for their turn; more are answered "busy" at once.
constexpr std::size_t kMaxWaitingCommands = 4;
// Settings that could not be read are tried again after this many polls.
constexpr int kPollsBetweenSettingsReads = 60;

}  // namespace

InstrumentPoller::InstrumentPoller(InstrumentPlace place, InstrumentLink& hub, std::chrono::milliseconds interval,
                                   const MqttTarget& target, ReadingSink sink, CommandAnswer answer,
                                   BatchSink batches)
    : place_(place),
      hub_(hub),
      interval_(interval),
      target_(target),
      sink_(std::move(sink)),
      answer_(std::move(answer)),
      batches_(std::move(batches)),
      link_(hub.Names),  // the name table is the service's: this link never looks a name up
      thread_([this] { Run(); }) {}

InstrumentPoller::~InstrumentPoller() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

std::string InstrumentPoller::Serial() const {
  std::lock_guard lock(mutex_);
  return serial_;
}

std::u16string InstrumentPoller::RawSerial() const {
  std::lock_guard lock(mutex_);
  return rawSerial_;
}

std::optional<int> InstrumentPoller::BatchPlaces() const {
  std::lock_guard lock(mutex_);
  return places_;
}

std::string InstrumentPoller::EndReason() const {
  std::lock_guard lock(mutex_);
  return endReason_;
}

bool InstrumentPoller::Submit(const std::string& topic, const std::string& payload) {
  {
    std::lock_guard lock(mutex_);
    if (stop_ || commands_.size() >= kMaxWaitingCommands) return false;
    commands_.push_back({topic, payload});
  }
  wake_.notify_all();
  return true;
}

void InstrumentPoller::Announced() {
  {
    std::lock_guard lock(mutex_);
    announced_ = true;
  }
  wake_.notify_all();
}

bool InstrumentPoller::WaitAnnounced() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return stop_ || announced_; });
  return !stop_;
}

void InstrumentPoller::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
}

void InstrumentPoller::End(const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    endReason_ = reason;
  }
  phase_.store(Phase::kEnded, std::memory_order_release);
}

void InstrumentPoller::Run() {
  PrepareThreadForSerialPorts();
  if (Start()) PollLoop();
  if (!place_.relay && link_.LinkOpen) {
    // As the window leaves an instrument at its end; the answer changes
    // nothing.
    const uint8_t closing[] = {kClosing, kCr, 0};
    SendText(link_, closing, true);
  }
  ClosePort(link_);
}

// The serial number, then the port (or the unit's slot) as the link's own.
bool InstrumentPoller::Start() {
  std::u16string serial;
  if (place_.relay) {
    serial = ReadSerialNumber(hub_, place_.portOrUnit, true);
    link_.SharedUnits = hub_.Units;
    link_.NetworkMode = 1;
    link_.CurrentUnit = place_.portOrUnit;
  } else {
    serial = ReadSerialNumber(link_, place_.portOrUnit, false);
    if (!serial.empty() && OpenPort(link_, place_.portOrUnit) != place_.portOrUnit) {
      End("its port could not be opened again");
      return false;
    }
  }
  if (serial.empty()) {
    End("no instrument answered with its serial number");
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    rawSerial_ = serial;
    serial_ = Shown(serial);
  }
  ReadPlaces();
  return true;
}

void InstrumentPoller::ReadPlaces() {
  bool read;
  {
    SingleExchange exchange(link_);
    read = ReadSettings(link_, settings_);
  }
  if (!read) return;
  std::lock_guard lock(mutex_);
  places_ = settings_.batchDecimalPlaces;
}

void InstrumentPoller::PollLoop() {
  ReadingSet readings;
  int failures = 0;
  int pollsWithoutSettings = 0;
  Clock::time_point due = Clock::now();
  const std::string serial = Serial();
  BatchWatch batches(link_, serial, "", "kessor-cli serve", batches_);
  for (;;) {
    // Polls start one interval apart, whatever an exchange took; a late one
    // starts the next interval from itself rather than catching up.
    const Clock::time_point start = Clock::now();
    due += interval_;
    if (due <= start) due = start + interval_;
    if (PollReadings(link_, readings)) {
      failures = 0;
      if (phase_.load(std::memory_order_acquire) == Phase::kStarting) {
        phase_.store(Phase::kPolling, std::memory_order_release);
        if (!WaitAnnounced()) return;
      }
      sink_(serial, readings);
      NoteBatch(batches, readings);
    } else if (batches.Missed(); ++failures >= kFailuresToGiveUp || InstrumentGone(link_)) {
      batches.Lost();
      End("not answering");
      return;
    }
    if (!BatchPlaces() && ++pollsWithoutSettings >= kPollsBetweenSettingsReads) {
      pollsWithoutSettings = 0;
      ReadPlaces();
    }
    if (!WaitTurn(due)) return;
  }
}

// A batch that began brings the settings in force, read again for its
// record: the batch places for commands follow them.
void InstrumentPoller::NoteBatch(BatchWatch& batches, const ReadingSet& readings) {
  std::optional<InstrumentSettings> fresh = batches.Polled(readings);
  if (!fresh) return;
  settings_ = *fresh;
  std::lock_guard lock(mutex_);
  places_ = settings_.batchDecimalPlaces;
}

bool InstrumentPoller::WaitTurn(Clock::time_point until) {
  for (;;) {
    std::unique_lock lock(mutex_);
    wake_.wait_until(lock, until, [this] { return stop_ || !commands_.empty(); });
    if (stop_) return false;
    if (commands_.empty()) return true;  // the turn came
    Command command = std::move(commands_.front());
    commands_.pop_front();
    lock.unlock();
    RunCommand(command);
  }
}

void InstrumentPoller::RunCommand(const Command& command) {
  const std::string serial = Serial();
  ParsedCommand parsed = ParseInstrumentCommand(target_, serial, BatchPlaces(), command.topic, command.payload);
  if (!parsed.command) return answer_(serial, command.topic, false, parsed.problem);
  const InstrumentCommand& c = *parsed.command;
  std::optional<Failure> failure;
  std::string done;
  if (c.kind == InstrumentCommandKind::kTarget) {
    std::string written;
    failure = WriteBatchTarget(link_, settings_, serial, c.target, written);
    done = "Wrote target " + written + " to " + serial;
  } else {
    const BatchAction action = c.kind == InstrumentCommandKind::kStart  ? BatchAction::kStart
                               : c.kind == InstrumentCommandKind::kStop ? BatchAction::kStop
                                                                        : BatchAction::kReset;
    failure = SendBatchAction(link_, action);
    done = std::string(BatchActionDone(action)) + " the batch on " + serial;
  }
  answer_(serial, command.topic, !failure, failure ? failure->message : done);
}
