#include "cli/mqtt_publisher.h"

#include <mosquitto.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

constexpr char kOnline[] = "online";
constexpr char kOffline[] = "offline";
constexpr int kReadingsQos = 0;  // the next poll brings fresher readings than a resend would
constexpr int kStatusQos = 1;    // the broker confirms it, so "offline" is in before we go
constexpr bool kCleanSession = true;
// The broker gives up on a silent client, and sends its last will, after
// one and a half times this.
constexpr int kKeepAliveSeconds = 10;
// Reconnect after 1 s, then longer, at most 5 s apart.
constexpr unsigned kReconnectDelaySeconds = 1;
constexpr unsigned kReconnectDelayMaxSeconds = 5;
constexpr bool kExponentialBackoff = true;
constexpr int kMaxUnsentReadings = 16;
constexpr auto kGoodbyeTimeout = std::chrono::seconds(2);

int Publish(mosquitto* client, int* messageId, const std::string& topic, const char* payload, int qos, bool retain) {
  return mosquitto_publish(client, messageId, topic.c_str(), static_cast<int>(std::strlen(payload)), payload, qos,
                           retain);
}

}  // namespace

MosquittoLibrary::MosquittoLibrary() { mosquitto_lib_init(); }
MosquittoLibrary::~MosquittoLibrary() { mosquitto_lib_cleanup(); }

MqttPublisher::MqttPublisher(const MqttTarget& target, const std::string& serial)
    : broker_(target.host + ":" + std::to_string(target.port)),
      readingsTopic_(InstrumentTopic(target, serial, "readings")),
      statusTopic_(InstrumentTopic(target, serial, "status")) {
  // Unique per process: two watches of one instrument must not throw each
  // other off the broker.
  std::string clientId = "kessor-cli-" + serial + "-" + std::to_string(getpid());
  client_ = mosquitto_new(clientId.c_str(), kCleanSession, this);
  if (!client_) throw std::runtime_error("cannot create an MQTT client");
  mosquitto_connect_callback_set(client_, OnConnect);
  mosquitto_disconnect_callback_set(client_, OnDisconnect);
  mosquitto_publish_callback_set(client_, OnPublish);
  mosquitto_will_set(client_, statusTopic_.c_str(), static_cast<int>(std::strlen(kOffline)), kOffline, kStatusQos,
                     true);
  mosquitto_reconnect_delay_set(client_, kReconnectDelaySeconds, kReconnectDelayMaxSeconds, kExponentialBackoff);
  int result = mosquitto_loop_start(client_);
  if (result != MOSQ_ERR_SUCCESS) {
    mosquitto_destroy(client_);
    throw std::runtime_error(std::string("cannot start the MQTT client: ") + mosquitto_strerror(result));
  }
  // With the client's thread already running, the connection completes
  // there, and a first attempt that fails is retried there too (begun
  // before the thread, a refused connection would be left at that). Here
  // only the name is looked up and the socket opened without waiting.
  result = mosquitto_connect_async(client_, target.host.c_str(), target.port, kKeepAliveSeconds);
  if (result != MOSQ_ERR_SUCCESS) ReportOutage(mosquitto_strerror(result));
}

MqttPublisher::~MqttPublisher() {
  if (connected_.load(std::memory_order_acquire)) {
    {
      std::lock_guard lock(closingMutex_);
      closing_ = true;
    }
    int messageId = 0;
    if (Publish(client_, &messageId, statusTopic_, kOffline, kStatusQos, true) == MOSQ_ERR_SUCCESS) {
      std::unique_lock lock(closingMutex_);
      acknowledged_.wait_for(lock, kGoodbyeTimeout, [&] { return acknowledgedIds_.count(messageId) > 0; });
    }
  }
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, false);
  mosquitto_destroy(client_);
}

bool MqttPublisher::PublishReadings(const std::string& payload) {
  if (!connected_.load(std::memory_order_acquire)) return false;
  if (unsent_.fetch_add(1) >= kMaxUnsentReadings) {
    ReleaseUnsent();
    return false;
  }
  if (mosquitto_publish(client_, nullptr, readingsTopic_.c_str(), static_cast<int>(payload.size()), payload.data(),
                        kReadingsQos, false) != MOSQ_ERR_SUCCESS) {
    ReleaseUnsent();
    return false;
  }
  return true;
}

void MqttPublisher::OnConnect(mosquitto* client, void* self, int result) {
  auto& publisher = *static_cast<MqttPublisher*>(self);
  if (result != 0) {
    publisher.ReportOutage(std::string("refused: ") + mosquitto_connack_string(result));
    return;
  }
  // Whatever was waiting on the old connection is gone with it.
  publisher.unsent_.store(0);
  Publish(client, nullptr, publisher.statusTopic_, kOnline, kStatusQos, true);
  publisher.everConnected_.store(true);
  publisher.outageReported_.store(false);
  publisher.connected_.store(true, std::memory_order_release);
}

void MqttPublisher::OnDisconnect(mosquitto*, void* self, int reason) {
  auto& publisher = *static_cast<MqttPublisher*>(self);
  publisher.connected_.store(false, std::memory_order_release);
  // Reason 0: our own disconnect at the end.
  if (reason != 0) publisher.ReportOutage(mosquitto_strerror(reason));
}

void MqttPublisher::OnPublish(mosquitto*, void* self, int messageId) {
  auto& publisher = *static_cast<MqttPublisher*>(self);
  publisher.ReleaseUnsent();
  std::lock_guard lock(publisher.closingMutex_);
  if (!publisher.closing_) return;
  publisher.acknowledgedIds_.insert(messageId);
  publisher.acknowledged_.notify_all();
}

void MqttPublisher::ReportOutage(const std::string& why) {
  if (outageReported_.exchange(true)) return;
  if (everConnected_.load()) {
    std::fprintf(stderr,
                 "kessor-cli: lost the MQTT broker at %s (%s): watch goes on and publishes again once it answers\n",
                 broker_.c_str(), why.c_str());
  } else {
    std::fprintf(stderr,
                 "kessor-cli: cannot reach the MQTT broker at %s (%s): watch goes on and publishes once it answers\n",
                 broker_.c_str(), why.c_str());
  }
}

// Counts down, but never below zero: after a reconnect the count starts
// again from zero while old messages may still report in.
void MqttPublisher::ReleaseUnsent() {
  int unsent = unsent_.load();
  while (unsent > 0 && !unsent_.compare_exchange_weak(unsent, unsent - 1)) {
  }
}
