#pragma once
// watch's readings on an MQTT broker: one JSON message per poll on
// "<prefix>/<serial>/readings" (QoS 0, not retained), and the retained
// "online" / "offline" on "<prefix>/<serial>/status", "offline" also as the
// last will for when the process or its network dies. libmosquitto's own
// thread connects, reconnects and sends; the poll loop only hands messages
// over and never waits for the broker.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "cli/mqtt_url.h"

struct mosquitto;

// libmosquitto's process-wide set-up, held for as long as a client lives.
class MosquittoLibrary {
 public:
  MosquittoLibrary();
  ~MosquittoLibrary();
  MosquittoLibrary(const MosquittoLibrary&) = delete;
  MosquittoLibrary& operator=(const MosquittoLibrary&) = delete;
};

class MqttPublisher {
 public:
  // Starts connecting in the background; a broker that does not answer is
  // reported once on standard error and tried again until it does. Start
  // after InterruptSignal, so that the client's thread leaves Ctrl+C to it.
  MqttPublisher(const MqttTarget& target, const std::string& serial);
  // Publishes "offline" (waiting a short while for the broker to take it),
  // then disconnects.
  ~MqttPublisher();
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  // Hands one readings message to the client's thread. Dropped (false)
  // while there is no connection or while the connection has not yet
  // taken the last kMaxUnsentReadings: a stalled broker never builds up a
  // queue.
  bool PublishReadings(const std::string& payload);

 private:
  static void OnConnect(mosquitto* client, void* self, int result);
  static void OnDisconnect(mosquitto* client, void* self, int reason);
  static void OnPublish(mosquitto* client, void* self, int messageId);
  // One warning per outage, on standard error.
  void ReportOutage(const std::string& why);
  void ReleaseUnsent();

  MosquittoLibrary library_;  // first: set up before the client, cleaned up after it
  const std::string broker_;  // "host:port", for the warnings
  const std::string readingsTopic_;
  const std::string statusTopic_;
  mosquitto* client_ = nullptr;
  std::atomic<bool> connected_{false};
  std::atomic<bool> everConnected_{false};
  std::atomic<bool> outageReported_{false};
  std::atomic<int> unsent_{0};  // readings handed over but not yet written to the socket

  // The closing "offline": message ids the broker acknowledged while closing.
  std::mutex closingMutex_;
  std::condition_variable acknowledged_;
  bool closing_ = false;
  std::set<int> acknowledgedIds_;
};
