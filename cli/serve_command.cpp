// serve: every instrument, polled side by side, to an MQTT broker, until
// SIGTERM or Ctrl+C. The working folder is the service's state folder: its
// "DevicesDB.str", "WifiSettings.txt" and "RelayAccess.txt", and the queue
// of readings the broker has not yet acknowledged, "Readings.db".

#include <unistd.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/commands.h"
#include "cli/instrument_session.h"
#include "cli/interrupt_signal.h"
#include "cli/mqtt_access.h"
#include "cli/reading_queue.h"
#include "cli/serve_broker.h"
#include "cli/serve_config.h"
#include "cli/serve_log.h"
#include "cli/served_instruments.h"
#include "records/batch_store.h"
#include "platform/service_notify.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kQueueFile[] = "Readings.db";
constexpr char kBatchFile[] = "Batches.db";
// How often the loop looks for instruments that came or went: an arrival
// is polled well within a second.
constexpr int kPassMs = 250;
// How long the end waits for the broker to take the last messages.
constexpr auto kFinishTimeout = std::chrono::seconds(5);

struct ServeSettings {
  ServeBrokerOptions broker;
  std::chrono::milliseconds interval{1000};
};

// The host name as one topic level: letters, digits, '-' and '_'.
std::string ServiceName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::string name;
  for (const char* c = host; *c && name.size() < 64; ++c) {
    const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                       *c == '-' || *c == '_';
    name += plain ? *c : '_';
  }
  return name.empty() ? "host" : name;
}

// The settings from the file, refused whole when a line is wrong.
std::optional<Failure> FromFile(const std::string& path, ServeSettings& settings) {
  const ServeConfig config = ReadServeConfig(path);
  if (!config.problems.empty()) {
    std::string text = path + ":";
    for (const std::string& problem : config.problems) text += " " + problem + ";";
    text.back() = ':';
    return Failure{kExitUsage, text + " correct the file and start again"};
  }
  std::string problem;
  auto target = ParseMqttUrl(QString::fromStdString(config.mqtt), settings.broker.access, problem);
  const MqttAccessOptions access{config.caFile, config.certFile, config.keyFile, config.passwordFile};
  if (!target || !ReadMqttAccess(access, settings.broker.access, problem)) {
    const std::string where = config.mqttLine > 0 ? " line " + std::to_string(config.mqttLine) : std::string();
    return Failure{kExitUsage, path + where + ": " + problem};
  }
  settings.broker.target = *target;
  settings.interval = std::chrono::milliseconds(config.intervalMs);
  settings.broker.discovery = config.discovery;
  settings.broker.discoveryPrefix = config.discoveryPrefix;
  settings.broker.allowCommands = config.allowCommands;
  return std::nullopt;
}

std::optional<Failure> Settle(const CommandLine& line, ServeSettings& settings) {
  settings.broker.serviceName = ServiceName();
  if (!line.configFile.empty()) return FromFile(line.configFile, settings);
  settings.broker.target = *line.mqtt;
  settings.broker.access = line.mqttAccess;
  settings.interval = std::chrono::milliseconds(line.intervalMs);
  settings.broker.discovery = line.discovery;
  if (!line.discoveryPrefix.empty()) settings.broker.discoveryPrefix = line.discoveryPrefix;
  settings.broker.allowCommands = line.allowCommands;
  return std::nullopt;
}

}  // namespace

int RunServe(const CommandLine& line, InterruptSignal& interrupt) {
  // Every reading is stamped with the local time: with TZ unset the C
  // library looks at /etc/localtime again for each. Named once, it reads it
  // once; a change of time zone takes a restart. Set before any thread.
  if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 0);
  ServeSettings settings;
  if (auto failure = Settle(line, settings)) return Report(*failure);
  ServeLog log(line.verbose);

  std::string why;
  auto queue = ReadingQueue::Open(kQueueFile, {}, why);
  if (!queue) return Report({kExitNoInstrument, why});

  // Completed batches beside "DevicesDB.str", shared with the window when
  // it runs in the same folder. A refused file costs the records, not the
  // readings.
  std::unique_ptr<BatchStore> batches = BatchStore::Open(kBatchFile, why);
  if (!batches) log.Event("batches are not kept: " + why);

  InstrumentSession hub(0);  // relay units join whenever they call back
  if (hub.RelayListenerFailed()) log.Event("relay units cannot call back: the network port is taken");
  std::optional<ServedInstruments> instruments;
  std::optional<ServeBroker> broker;
  try {
    broker.emplace(settings.broker, *queue, log,
                   [&instruments](const std::string& serial, const std::string& topic, const std::string& payload) {
                     // Subscriptions begin with the first instrument online,
                     // after `instruments` was made.
                     instruments->Command(serial, topic, payload);
                   });
  } catch (const std::runtime_error& error) {
    return Report({kExitNoInstrument, error.what()});
  }
  instruments.emplace(hub, settings.broker.target, settings.interval, settings.broker.allowCommands, *queue,
                      batches.get(), *broker, log);
  log.Event("serving every instrument to " + broker->Broker() + " every " +
            std::to_string(settings.interval.count()) + " ms");

  const ServiceNotifier notifier = ServiceNotifier::FromEnvironment();
  const auto watchdogEvery = std::chrono::duration_cast<std::chrono::milliseconds>(notifier.WatchdogInterval() / 2);
  bool ready = false;
  int shownOnline = -1;
  bool shownConnected = false;
  for (;;) {
    instruments->Pass();
    if (!ready) ready = notifier.Ready();
    notifier.Watchdog();
    const int online = instruments->Online();
    const bool connected = broker->Connected();
    if (online != shownOnline || connected != shownConnected) {
      shownOnline = online;
      shownConnected = connected;
      notifier.Status(std::to_string(online) + " instruments polled; broker " + (connected ? "connected" : "away"));
    }
    int waitMs = kPassMs;
    if (watchdogEvery.count() > 0) waitMs = std::min<int>(waitMs, static_cast<int>(watchdogEvery.count()));
    if (interrupt.Wait(std::max(waitMs, 1))) break;
  }

  notifier.Stopping();
  log.Event("stopping");
  instruments->StopAll();
  broker->Finish(kFinishTimeout);
  return kExitSuccess;
}
