#pragma once
// One instrument of the service, polled on a thread and link of its own, so
// that no instrument's poll ever waits for another's: a USB instrument has
// its own serial port, a relay instrument its own unit slot of the shared
// network worker, and each its own reply buffer. A silent or garbling
// instrument costs only its own thread its time-outs.
//
// The thread first learns the serial number (asked over the port, or the
// one the relay unit gave), reads the settings for the batch decimal
// places, then polls at the interval as the Run page does, handing each
// reading to the sink. Each reading also goes to a batch detector; at a
// batch's start the settings are read again for its record, and a batch
// that ended goes to the batch sink. Commands from the broker are carried
// out between two polls. Exchanges failing three times in a row, or the port or unit gone,
// end the thread: the service marks the instrument offline and picks it up
// again, by its serial number, wherever it returns.

#include <atomic>
#include <chrono>
#include <compare>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cli/mqtt_url.h"
#include "link/instrument_link.h"
#include "protocol/instrument_settings.h"
#include "protocol/reading_set.h"
#include "records/batch_record.h"

class BatchWatch;

// Where an instrument is: a USB port by its COM number, or the slot of the
// relay unit it is behind.
struct InstrumentPlace {
  bool relay = false;
  int portOrUnit = 0;
  auto operator<=>(const InstrumentPlace&) const = default;
};

class InstrumentPoller {
 public:
  enum class Phase {
    kStarting,  // asking the serial number, reading the settings, first poll
    kPolling,   // a reading came (held until Announced)
    kEnded,     // gone, or never answered; see EndReason
  };
  // A good reading, on the poller's thread; must not block for long.
  using ReadingSink = std::function<void(const std::string& serial, const ReadingSet& readings)>;
  // A batch that ended, on the poller's thread; must not block for long.
  using BatchSink = std::function<void(BatchRecord record)>;
  // How a command ended, on the poller's thread.
  using CommandAnswer =
      std::function<void(const std::string& serial, const std::string& topic, bool done, const std::string& message)>;

  // `hub`: the service's own link, whose network worker holds the relay
  // units; it outlives the poller. `target`: where commands come from.
  InstrumentPoller(InstrumentPlace place, InstrumentLink& hub, std::chrono::milliseconds interval,
                   const MqttTarget& target, ReadingSink sink, CommandAnswer answer, BatchSink batches);
  // Stops and joins the thread (the instrument gets the closing frame).
  ~InstrumentPoller();
  InstrumentPoller(const InstrumentPoller&) = delete;
  InstrumentPoller& operator=(const InstrumentPoller&) = delete;

  const InstrumentPlace& Place() const { return place_; }
  Phase CurrentPhase() const { return phase_.load(std::memory_order_acquire); }
  // The serial number (printable) and as the instrument gave it; set
  // before the phase leaves kStarting.
  std::string Serial() const;
  std::u16string RawSerial() const;
  // The batch decimal places, once the settings were read.
  std::optional<int> BatchPlaces() const;
  // Why the poller ended ("not answering", "no instrument answered").
  std::string EndReason() const;

  // Queues a command message for the instrument (topic and payload as
  // received); false when too many wait already.
  bool Submit(const std::string& topic, const std::string& payload);
  // The service has said the instrument is online: its first reading,
  // held until then, goes to the sink, so that no reading reaches the
  // broker before its instrument's "online".
  void Announced();
  // Asks the thread to end; returns at once.
  void Stop();

 private:
  struct Command {
    std::string topic;
    std::string payload;
  };
  void Run();
  bool Start();
  void PollLoop();
  void RunCommand(const Command& command);
  void ReadPlaces();
  void NoteBatch(BatchWatch& batches, const ReadingSet& readings);
  // Waits until Announced() or the stop; true unless stopped.
  bool WaitAnnounced();
  // Waits until `until`, a command or the stop; true unless stopped.
  bool WaitTurn(std::chrono::steady_clock::time_point until);
  void End(const std::string& reason);

  const InstrumentPlace place_;
  InstrumentLink& hub_;
  const std::chrono::milliseconds interval_;
  const MqttTarget target_;
  const ReadingSink sink_;
  const CommandAnswer answer_;
  const BatchSink batches_;
  InstrumentLink link_;
  InstrumentSettings settings_;

  std::atomic<Phase> phase_{Phase::kStarting};
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool announced_ = false;
  std::deque<Command> commands_;
  std::string serial_;
  std::u16string rawSerial_;
  std::optional<int> places_;
  std::string endReason_;
  std::thread thread_;  // last: starts once everything above is set up
};
