#include "cli/mqtt_publisher.h"

#include <mosquitto.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

constexpr char kOnline[] = "online";
constexpr char kOffline[] = "offline";
// The broker confirms every message: readings, so that watch knows they all
// arrived before it ends; "offline", so that it is in before we go.
constexpr int kQos = 1;
constexpr bool kCleanSession = true;
// The broker gives up on a silent client, and sends its last will, after
// one and a half times this.
constexpr int kKeepAliveSeconds = 10;
// Reconnect after 1 s, then longer, at most 5 s apart.
constexpr MqttRetry kRetry{std::chrono::seconds(1), std::chrono::seconds(5)};
constexpr std::size_t kMaxUnsentReadings = 16;
constexpr auto kGoodbyeTimeout = std::chrono::seconds(2);

}  // namespace

MqttPublisher::MqttPublisher(const MqttTarget& target, const MqttAccess& access, const std::string& serial)
    : broker_(target.host + ":" + std::to_string(target.port)),
      readingsTopic_(InstrumentTopic(target, serial, "readings")),
      statusTopic_(InstrumentTopic(target, serial, "status")) {
  // Unique per process: two watches of one instrument must not throw each
  // other off the broker.
  std::string clientId = "kessor-cli-" + serial + "-" + std::to_string(getpid());
  client_ = mosquitto_new(clientId.c_str(), kCleanSession, this);
  if (!client_) throw std::runtime_error("cannot create an MQTT client: check the memory left to this user");
  if (const std::string problem = ApplyMqttAccess(client_, access); !problem.empty()) {
    mosquitto_destroy(client_);
    throw std::runtime_error(problem);
  }
  mosquitto_connect_callback_set(client_, OnConnect);
  mosquitto_disconnect_callback_set(client_, OnDisconnect);
  mosquitto_publish_callback_set(client_, OnPublish);
  mosquitto_log_callback_set(client_, OnLog);
  mosquitto_will_set(client_, statusTopic_.c_str(), static_cast<int>(std::strlen(kOffline)), kOffline, kQos, true);
  loop_ = std::make_unique<MqttLoop>(client_, kRetry);
  // Here only the name is looked up and the socket opened without waiting:
  // the loop's thread completes the connection, and tries again when it
  // fails.
  int firstAttempt = MOSQ_ERR_SUCCESS;
  if (!loop_->Start(target.host, target.port, kKeepAliveSeconds, firstAttempt)) {
    loop_.reset();
    mosquitto_destroy(client_);
    throw std::runtime_error("cannot start the MQTT client: check the threads left to this user");
  }
  if (firstAttempt != MOSQ_ERR_SUCCESS) ReportOutage(mosquitto_strerror(firstAttempt));
}

MqttPublisher::~MqttPublisher() {
  {
    std::unique_lock lock(mutex_);
    if (connected_) {
      if (const int goodbye = Send(statusTopic_, kOffline, true)) {
        unacknowledged_.insert(goodbye);
        acknowledged_.wait_for(lock, kGoodbyeTimeout, [&] { return unacknowledged_.count(goodbye) == 0; });
      }
    }
  }
  loop_.reset();  // its thread ends before the client goes
  mosquitto_destroy(client_);
}

int MqttPublisher::Send(const std::string& topic, const std::string& payload, bool retain) {
  int messageId = 0;
  const int result = mosquitto_publish(client_, &messageId, topic.c_str(), static_cast<int>(payload.size()),
                                       payload.data(), kQos, retain);
  return result == MOSQ_ERR_SUCCESS ? messageId : 0;
}

bool MqttPublisher::PublishReadings(const std::string& payload) {
  std::lock_guard lock(mutex_);
  if (waiting_.size() + unacknowledged_.size() >= kMaxUnsentReadings) {
    ++dropped_;
    return false;
  }
  if (!connected_) {
    waiting_.push_back(payload);
    return true;
  }
  const int messageId = Send(readingsTopic_, payload, false);
  if (messageId == 0) {
    ++dropped_;
    return false;
  }
  unacknowledged_.insert(messageId);
  return true;
}

int MqttPublisher::AwaitDelivery(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  acknowledged_.wait_for(lock, timeout, [&] { return waiting_.empty() && unacknowledged_.empty(); });
  return static_cast<int>(waiting_.size() + unacknowledged_.size());
}

int MqttPublisher::Dropped() {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void MqttPublisher::OnConnect(mosquitto*, void* self, int result) {
  auto& publisher = *static_cast<MqttPublisher*>(self);
  if (result != 0) {
    publisher.ReportOutage(std::string("refused: ") + mosquitto_connack_string(result));
    return;
  }
  std::lock_guard lock(publisher.mutex_);
  publisher.Send(publisher.statusTopic_, kOnline, true);
  // The readings taken before the connection, in their order. Those sent
  // on an earlier connection and not acknowledged the client sends again
  // by itself.
  for (const std::string& payload : publisher.waiting_) {
    if (const int messageId = publisher.Send(publisher.readingsTopic_, payload, false)) {
      publisher.unacknowledged_.insert(messageId);
    } else {
      ++publisher.dropped_;
    }
  }
  publisher.waiting_.clear();
  publisher.connected_ = true;
  publisher.loop_->Connected();
  publisher.everConnected_.store(true);
  publisher.outageReported_.store(false);
  publisher.acknowledged_.notify_all();
  std::lock_guard problemLock(publisher.problemMutex_);
  publisher.problem_.clear();
}

void MqttPublisher::OnDisconnect(mosquitto*, void* self, int reason) {
  auto& publisher = *static_cast<MqttPublisher*>(self);
  {
    std::lock_guard lock(publisher.mutex_);
    publisher.connected_ = false;
  }
  // Reason 0: our own disconnect at the end.
  if (reason != 0) publisher.ReportOutage(mosquitto_strerror(reason));
}

void MqttPublisher::OnPublish(mosquitto*, void* self, int messageId) {
  auto& publisher = *static_cast<MqttPublisher*>(self);
  std::lock_guard lock(publisher.mutex_);
  if (publisher.unacknowledged_.erase(messageId) > 0) publisher.acknowledged_.notify_all();
}

void MqttPublisher::OnLog(mosquitto*, void* self, int level, const char* text) {
  // The first complaint of a failed handshake says most.
  const std::string reason = TlsHandshakeProblem(level, text);
  if (reason.empty()) return;
  auto& publisher = *static_cast<MqttPublisher*>(self);
  std::lock_guard lock(publisher.problemMutex_);
  if (publisher.tlsProblem_.empty()) publisher.tlsProblem_ = reason;
}

std::string MqttPublisher::Problem() {
  std::lock_guard lock(problemMutex_);
  return tlsProblem_.empty() ? problem_ : "TLS: " + tlsProblem_;
}

void MqttPublisher::ReportOutage(const std::string& reported) {
  std::string why = reported;
  {
    std::lock_guard lock(problemMutex_);
    if (!tlsProblem_.empty()) why = "TLS: " + tlsProblem_;
    tlsProblem_.clear();
    // The first reason of an outage says most: after a refusal comes the
    // disconnect.
    if (outageReported_.exchange(true)) return;
    problem_ = why;
  }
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
