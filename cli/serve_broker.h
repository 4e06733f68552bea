#pragma once
// The service's side of the MQTT broker: one client with a persistent
// session (clean session off, a client id of its own) that
//
//  - drains the reading queue: the oldest queued readings go out at QoS 1
//    on PREFIX/SERIAL/readings, several in flight, each removed from the
//    queue once the broker acknowledged it; after a reconnect whatever was
//    not acknowledged goes again, so readings arrive in order (a repeat is
//    told by its serial and seq). The polls never wait for any of this:
//    they append to the queue and call ReadingQueued().
//  - drains completed batches the same way, in order with the readings, on
//    PREFIX/SERIAL/batches, and keeps the latest retained on
//    PREFIX/SERIAL/last-batch.
//  - publishes, after each (re)connect, the readings the queue's caps
//    dropped meanwhile: {"serial": ..., "dropped": N} on PREFIX/SERIAL/dropped.
//  - keeps the retained statuses: "online"/"offline" on PREFIX/SERIAL/status
//    for each instrument, and on ServiceStatusTopic for the service itself,
//    whose last will is "offline".
//  - publishes Home Assistant discovery (ha_discovery.h) for each instrument
//    online, again after every reconnect and when Home Assistant says
//    "online" on its status topic, and again when the name or batch places
//    change.
//  - with commands allowed, subscribes to each online instrument's command
//    topics (mqtt_commands.h), hands every message to the CommandHandler and
//    publishes the answer given to AnswerCommand. Without them nothing is
//    subscribed but Home Assistant's status.
//
// Threads: the client's network thread (MqttLoop) and one drain thread; every
// member may be called from any thread, and none waits for the broker
// except Finish.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "cli/ha_discovery.h"
#include "cli/mqtt_access.h"
#include "cli/mqtt_url.h"

class ReadingQueue;
class ServeLog;

struct ServeBrokerOptions {
  MqttTarget target;
  MqttAccess access;
  // Names this machine's service on the broker: its client id and its
  // status topic. The host name, made a topic level.
  std::string serviceName;
  bool discovery = true;
  std::string discoveryPrefix = kDefaultDiscoveryPrefix;
  bool allowCommands = false;
};

// PREFIX/service/NAME/status: "online" while the service runs, "offline"
// after it ended or lost the broker (its last will).
std::string ServiceStatusTopic(const ServeBrokerOptions& options);

class ServeBroker {
 public:
  // A command message for the instrument with this serial number: the
  // topic and payload as received (untrusted). Called on the client's
  // network thread; it must not block: it hands the command to the
  // instrument's poll and returns.
  using CommandHandler = std::function<void(const std::string& serial, const std::string& topic,
                                            const std::string& payload)>;

  // Starts connecting in the background. Throws std::runtime_error, with
  // the remedy, when the client cannot be set up.
  ServeBroker(const ServeBrokerOptions& options, ReadingQueue& queue, ServeLog& log, CommandHandler onCommand);
  // Stops the threads; Finish first for a clean end. Without it the
  // connection is cut without a goodbye, and the broker sends the
  // service's last will ("offline"); the instruments' statuses stay.
  ~ServeBroker();
  ServeBroker(const ServeBroker&) = delete;
  ServeBroker& operator=(const ServeBroker&) = delete;

  // The instrument is polled: retained "online", its discovery configs
  // (again, when they changed), and its command subscription.
  void InstrumentOnline(const DiscoveredInstrument& instrument);
  // The instrument went away: retained "offline"; its discovery stays, its
  // entities show unavailable.
  void InstrumentOffline(const std::string& serial);
  // A reading was appended to the queue: wakes the drain.
  void ReadingQueued();
  // The answer to a command, on PREFIX/SERIAL/command_result.
  void AnswerCommand(const std::string& serial, const std::string& topic, bool done, const std::string& message);

  // The clean end: "offline" for every instrument online and for the
  // service, then waits up to `timeout` for the broker to acknowledge them
  // and the readings in flight, and disconnects. What was not acknowledged
  // stays queued for the next start.
  void Finish(std::chrono::milliseconds timeout);

  bool Connected() const;
  // "host:port", for messages.
  std::string Broker() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
