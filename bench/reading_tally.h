#pragma once
// The plant's subscriber: a libmosquitto client with a persistent session
// (clean session off, an id of its own) on PREFIX/+/readings at QoS 1 and
// on PREFIX/+/dropped. It keeps, for every serial number, each reading's
// seq, when it came in, and how old the reading was then (its "time"
// against the clock); and every dropped report. It reconnects by itself
// when the broker comes back.

#include <mosquitto.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class ReadingTally {
 public:
  using Clock = std::chrono::steady_clock;

  struct Reading {
    std::int64_t seq = 0;
    Clock::time_point at;  // when it came in
    double ageMs = 0;      // from its "time" to when it came in
  };

  ReadingTally(int port, const std::string& prefix) : prefix_(prefix) {
    mosquitto_lib_init();
    client_ = mosquitto_new("serve-many-tally", false, this);
    mosquitto_connect_callback_set(client_, &ReadingTally::OnConnect);
    mosquitto_subscribe_callback_set(client_, &ReadingTally::OnSubscribe);
    mosquitto_message_callback_set(client_, &ReadingTally::OnMessage);
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    mosquitto_connect(client_, "127.0.0.1", port, 10);
    mosquitto_loop_start(client_);
  }
  ~ReadingTally() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
    mosquitto_lib_cleanup();
  }
  ReadingTally(const ReadingTally&) = delete;
  ReadingTally& operator=(const ReadingTally&) = delete;

  // Waits until the subscriptions are in place; false after `timeout`.
  bool WaitSubscribed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return subscribed_; });
  }

  // Waits until readings of `count` serial numbers came in.
  bool WaitSerials(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return readings_.size() >= count; });
  }

  std::map<std::string, std::vector<Reading>> Readings() const {
    std::lock_guard lock(mutex_);
    return readings_;
  }
  // Each dropped report: topic and payload.
  std::vector<std::string> Dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
  }
  // Messages on the readings topics that were not a reading with a serial
  // number and a seq.
  int Malformed() const {
    std::lock_guard lock(mutex_);
    return malformed_;
  }

 private:
  static void OnConnect(mosquitto* client, void* self, int result) {
    if (result != 0) return;
    auto* tally = static_cast<ReadingTally*>(self);
    const std::string readings = tally->prefix_ + "/+/readings";
    const std::string dropped = tally->prefix_ + "/+/dropped";
    mosquitto_subscribe(client, nullptr, readings.c_str(), 1);
    mosquitto_subscribe(client, nullptr, dropped.c_str(), 1);
  }

  static void OnSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* tally = static_cast<ReadingTally*>(self);
    std::lock_guard lock(tally->mutex_);
    tally->subscribed_ = true;
    tally->changed_.notify_all();
  }

  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* tally = static_cast<ReadingTally*>(self);
    const Clock::time_point at = Clock::now();
    const std::string topic = message->topic;
    const QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
    std::lock_guard lock(tally->mutex_);
    if (topic.ends_with("/dropped")) {
      tally->dropped_.push_back(topic + " " + payload.toStdString());
      return;
    }
    const QJsonObject object = QJsonDocument::fromJson(payload).object();
    const std::string serial = object.value("serial").toString().toStdString();
    const QDateTime time = QDateTime::fromString(object.value("time").toString(), Qt::ISODateWithMs);
    if (serial.empty() || !object.value("seq").isDouble() || !time.isValid()) {
      ++tally->malformed_;
      return;
    }
    const double ageMs = static_cast<double>(QDateTime::currentDateTime().toMSecsSinceEpoch() - time.toMSecsSinceEpoch());
    tally->readings_[serial].push_back({static_cast<std::int64_t>(object.value("seq").toDouble()), at, ageMs});
    tally->changed_.notify_all();
  }

  std::string prefix_;
  mosquitto* client_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool subscribed_ = false;
  std::map<std::string, std::vector<Reading>> readings_;
  std::vector<std::string> dropped_;
  int malformed_ = 0;
};
