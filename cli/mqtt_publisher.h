#pragma once
// watch's readings on an MQTT broker: one JSON message per poll on
// "<prefix>/<serial>/readings" (QoS 1, not retained), and the retained
// "online" / "offline" on "<prefix>/<serial>/status", "offline" also as the
// last will for when the process or its network dies. The client's own
// thread (MqttLoop) connects, reconnects and sends; the poll loop only hands
// messages over and never waits for the broker until it ends.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "cli/mosquitto_setup.h"
#include "cli/mqtt_loop.h"
#include "cli/mqtt_url.h"

struct mosquitto;

class MqttPublisher {
 public:
  // Starts connecting in the background, with TLS and login as `access`
  // says; a broker that does not answer is reported once on standard error
  // and tried again until it does. Throws std::runtime_error, with the
  // remedy, when the client cannot be set up. Start after InterruptSignal,
  // so that the client's thread leaves Ctrl+C to it.
  MqttPublisher(const MqttTarget& target, const MqttAccess& access, const std::string& serial);
  // Publishes "offline" (waiting a short while for the broker to take it),
  // then disconnects.
  ~MqttPublisher();
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  // Hands one readings message over: sent at once while connected, kept
  // until the connection is up otherwise. Dropped (false) while
  // kMaxUnsentReadings are kept or unacknowledged: a stalled broker never
  // builds up a queue.
  bool PublishReadings(const std::string& payload);

  // Waits until the broker has acknowledged every reading handed over, at
  // most `timeout`; the number it has not.
  int AwaitDelivery(std::chrono::milliseconds timeout);
  // Readings dropped so far.
  int Dropped();
  // Why the broker was last out of reach ("TLS: certificate verify
  // failed", "refused: ..."); empty once it answered, and before.
  std::string Problem();
  // "host:port", for messages.
  const std::string& Broker() const { return broker_; }

 private:
  static void OnConnect(mosquitto* client, void* self, int result);
  static void OnDisconnect(mosquitto* client, void* self, int reason);
  static void OnPublish(mosquitto* client, void* self, int messageId);
  // Keeps what OpenSSL said about a failed handshake, for the warning.
  static void OnLog(mosquitto* client, void* self, int level, const char* text);
  // One warning per outage, on standard error.
  void ReportOutage(const std::string& why);
  // Publishes at QoS 1; the message id, or 0 when the client did not take
  // it. With mutex_ held, so that the id is noted before its
  // acknowledgement can come.
  int Send(const std::string& topic, const std::string& payload, bool retain);

  MosquittoLibrary library_;  // first: set up before the client, cleaned up after it
  const std::string broker_;  // "host:port", for the warnings
  const std::string readingsTopic_;
  const std::string statusTopic_;
  mosquitto* client_ = nullptr;
  std::unique_ptr<MqttLoop> loop_;  // the client's network thread; stopped before the client goes
  std::atomic<bool> everConnected_{false};
  std::atomic<bool> outageReported_{false};

  std::mutex mutex_;
  std::condition_variable acknowledged_;
  bool connected_ = false;
  std::deque<std::string> waiting_;  // readings handed over before the connection was up
  std::set<int> unacknowledged_;     // ids of the readings (and "offline") sent, not yet acknowledged
  int dropped_ = 0;

  // Its own lock: libmosquitto logs from inside calls made with mutex_ held.
  std::mutex problemMutex_;
  std::string tlsProblem_;  // the handshake's first complaint, until the outage is reported
  std::string problem_;     // the last outage's reason
};
