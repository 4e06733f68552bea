#pragma once
// A subscriber that keeps every message it receives, per topic, with
// whether the broker sent it as a retained one: mosquitto_sub on the
// broker's plain listener. A test waits, blocking on the subscriber's
// output, until what arrived meets its condition or time runs out.
//
// With a client id the subscription is a persistent session at QoS 1: a
// broker that keeps sessions queues the messages published while the
// subscriber was away (during its own restart, say), and mosquitto_sub
// connects again by itself.

#include <QDeadlineTimer>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <functional>

#include "tests/support/mosquitto_broker.h"

namespace mosquitto_test {

struct CollectedMessage {
  QString payload;
  bool retained = false;
};

class TopicCollector {
 public:
  TopicCollector(const Broker& broker, const QString& filter, const QString& clientId = {}) {
    QStringList arguments = {"-h", "127.0.0.1", "-p", QString::number(broker.subscriberPort()), "-t", filter,
                             "-F", "%r %t %p"};
    if (!clientId.isEmpty()) arguments += {"-c", "-i", clientId, "-q", "1"};
    process_.start("mosquitto_sub", arguments);
  }
  ~TopicCollector() { Stop(process_); }
  TopicCollector(const TopicCollector&) = delete;
  TopicCollector& operator=(const TopicCollector&) = delete;

  // Takes messages in until `done` holds for what arrived; false when time
  // runs out first or the subscriber ended.
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kMessageTimeout) {
    QDeadlineTimer deadline(timeout);
    for (;;) {
      while (process_.canReadLine()) Take(QString::fromUtf8(process_.readLine()).chopped(1));
      if (done()) return true;
      if (deadline.hasExpired() || !process_.waitForReadyRead(deadline.remainingTime())) return false;
    }
  }

  // Ends the subscriber and takes in what it still had to say: after the
  // broker went away, everything it received.
  void Finish() {
    process_.terminate();
    if (!process_.waitForFinished(kToolTimeoutMs)) Stop(process_);
    while (process_.canReadLine()) Take(QString::fromUtf8(process_.readLine()).chopped(1));
  }

  // Publishes on `topic` (one the filter takes) until the message comes
  // back: from then on the subscription is in place.
  bool Listening(const Broker& broker, const QString& topic) {
    return ProbeUntilHeard(broker, topic, [&] { return WaitUntil([&] { return !On(topic).isEmpty(); }, 500ms); });
  }


  // What arrived on `topic` so far, oldest first.
  const QList<CollectedMessage>& On(const QString& topic) const {
    static const QList<CollectedMessage> kNone;
    auto found = messages_.find(topic);
    return found == messages_.end() ? kNone : *found;
  }
  QStringList Topics() const { return messages_.keys(); }

 private:
  // "RETAINED TOPIC PAYLOAD"; the payload may be empty.
  void Take(const QString& line) {
    const QString topic = line.section(' ', 1, 1);
    messages_[topic].append({line.section(' ', 2), line.section(' ', 0, 0) == "1"});
  }

  QProcess process_;
  QMap<QString, QList<CollectedMessage>> messages_;
};

}  // namespace mosquitto_test
