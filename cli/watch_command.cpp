// watch: the Run page's exchange (readings request, then the reading
// stream) once per interval, one CSV line (or JSON object) per reading set,
// and with --mqtt one message to the broker, until the count is reached or
// Ctrl+C; then it lets the broker take what is still on its way. Batches
// that end meanwhile are kept in Batches.db.

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/batch_watch.h"
#include "cli/commands.h"
#include "cli/instrument_session.h"
#include "cli/interrupt_signal.h"
#include "cli/mqtt_publisher.h"
#include "cli/reading_poll.h"
#include "cli/reading_json.h"
#include "platform/time_stamp.h"
#include "protocol/reading_csv.h"
#include "protocol/reading_set.h"
#include "records/batch_store.h"

namespace {

// Exchanges failing one after another this often: the instrument is gone.
constexpr int kFailuresToGiveUp = 3;
// How long watch, at its end, lets the broker acknowledge the readings it
// has not yet: a reconnect (1 s after a failed attempt) fits in it.
constexpr auto kDeliveryTimeout = std::chrono::seconds(5);

// The readings that did not reach the broker by the end: those still
// unacknowledged, and for a counted watch, which promises every reading,
// those dropped while it was away as well (an open-ended watch said so when
// it lost the broker).
std::optional<Failure> Undelivered(MqttPublisher& publisher, int count, int taken) {
  const int waiting = publisher.AwaitDelivery(kDeliveryTimeout);
  const int lost = count > 0 ? waiting + publisher.Dropped() : waiting;
  if (lost == 0) return std::nullopt;
  const std::string what = count > 0 ? std::to_string(lost) + " of " + std::to_string(taken) + " readings"
                                     : std::to_string(lost) + " readings waiting at the end";
  const std::string problem = publisher.Problem();
  return Failure{kExitNoInstrument, what + " did not reach the MQTT broker at " + publisher.Broker() +
                                        (problem.empty() ? "" : " (" + problem + ")") +
                                        ": check that it runs and takes this client"};
}

std::string JsonText(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

int RunWatch(const CommandLine& line, InterruptSignal& interrupt) {
  InstrumentSession session(line.relayWaitMs);
  std::string name = line.arguments.empty() ? std::string() : line.arguments.front();
  FoundInstrument instrument;
  if (auto failure = session.Connect(name, &instrument)) return Report(*failure);

  std::optional<MqttPublisher> publisher;
  if (line.mqtt) {
    try {
      publisher.emplace(*line.mqtt, line.mqttAccess, instrument.serial);
    } catch (const std::runtime_error& error) {
      return Report({kExitNoInstrument, error.what()});
    }
  }

  // CSV to the file, or to standard output unless JSON goes there.
  FILE* out = nullptr;
  if (!line.csvFile.empty()) {
    out = std::fopen(line.csvFile.c_str(), "w");
    if (!out) return Report({kExitNoInstrument, "cannot write " + line.csvFile + ": check the folder and its permissions"});
  } else if (!line.json) {
    out = stdout;
  }
  if (out) {
    std::fputs(kReadingCsvHeader, out);
    std::fflush(out);
  }

  // Completed batches go into the folder's Batches.db, as the window's and
  // the service's do; a file that cannot take them is said once.
  std::string why;
  std::unique_ptr<BatchStore> store = BatchStore::Open("Batches.db", why);
  if (!store) std::fprintf(stderr, "kessor-cli: batches are not kept: %s\n", why.c_str());
  BatchWatch batches(session.Link(), instrument.serial, instrument.friendlyName, "kessor-cli watch",
                     [&store](BatchRecord record) {
                       if (!store) return;
                       if (const std::string problem = store->Add(std::move(record)); !problem.empty()) {
                         std::fprintf(stderr, "kessor-cli: batches wait: %s\n", problem.c_str());
                       }
                     });

  ReadingSet readings;
  int taken = 0;
  int failures = 0;
  int status = kExitSuccess;
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::milliseconds(line.intervalMs);
  Clock::time_point due = Clock::now();
  while (!interrupt.Raised()) {
    // Polls start one interval apart, whatever an exchange took; a late
    // one starts the next interval from itself rather than catching up.
    Clock::time_point start = Clock::now();
    due += interval;
    if (due <= start) due = start + interval;
    if (PollReadings(session.Link(), readings)) {
      failures = 0;
      const std::string time = TimeStamp();
      if (out) {
        std::fputs(ReadingCsvLine(time, readings).c_str(), out);
        std::fflush(out);  // each line whole on disk as it is taken
      }
      QJsonObject object = ReadingJson(time, readings);
      if (line.json) {
        std::fputs((JsonText(object) + "\n").c_str(), stdout);
        std::fflush(stdout);
      }
      if (publisher) {
        object["serial"] = QString::fromStdString(instrument.serial);
        publisher->PublishReadings(JsonText(object));
      }
      batches.Polled(readings);
      if (line.count > 0 && ++taken >= line.count) break;
    } else if (batches.Missed(); ++failures >= kFailuresToGiveUp) {
      batches.Lost();
      status = Report({kExitNoInstrument, "the instrument stopped answering: check its cable and start watch again"});
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
    if (interrupt.Wait(static_cast<int>(std::max<long long>(left.count(), 0)))) break;
  }
  if (out && out != stdout && std::fclose(out) != 0) {
    return Report({kExitNoInstrument, "cannot finish " + line.csvFile + ": check the disk"});
  }
  if (publisher && status == kExitSuccess) {
    if (auto failure = Undelivered(*publisher, line.count, taken)) return Report(*failure);
  }
  return status;
}
