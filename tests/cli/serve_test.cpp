// kessor-cli serve from end to end: the real program polling simulated
// instruments into a mosquitto broker of the test's own on a free loopback
// port. Each instrument is a kessor-sim process of its own (two on
// pseudo-terminals, one behind a relay unit greeted at 127.0.0.1), so that
// one can be unplugged, fall silent or be locked alone; a TopicCollector
// sees what reaches the broker.

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "sim/net_port.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/stalling_broker.h"
#include "tests/support/topic_collector.h"

namespace {

using namespace std::chrono_literals;
using namespace mosquitto_test;

constexpr int kIntervalMs = 200;
// Finding the instruments (the relay unit answers the first greeting) and
// the broker again after an outage (the client waits up to 5 s between
// attempts), on a busy machine.
constexpr auto kFindTimeout = 20s;
// An instrument that went away is "offline" within this.
constexpr auto kOfflineTimeout = 6s;
constexpr int kServeEndTimeoutMs = 10000;  // 5 s for the broker, and the polls' end

const QString kFirst = "10000001";   // on a pseudo-terminal
const QString kSecond = "10000002";  // on a pseudo-terminal
const QString kRelayed = "10000003";
const QStringList kThree = {kFirst, kSecond, kRelayed};
const QStringList kStatusTexts = {"Stopped", "Reset", "Batch", "Prebatch", "End"};

QString Topic(const QString& serial, const QString& leaf) { return "plant/" + serial + "/" + leaf; }

QJsonObject Json(const QString& payload) { return QJsonDocument::fromJson(payload.toUtf8()).object(); }

QDateTime TakenAt(const QJsonObject& reading) {
  return QDateTime::fromString(reading["time"].toString(), Qt::ISODateWithMs);
}

QList<QJsonObject> Readings(const TopicCollector& collector, const QString& serial) {
  QList<QJsonObject> readings;
  for (const CollectedMessage& message : collector.On(Topic(serial, "readings"))) {
    readings.append(Json(message.payload));
  }
  return readings;
}

bool EachHasReadings(const TopicCollector& collector, const QStringList& serials, int count) {
  return std::all_of(serials.begin(), serials.end(),
                     [&](const QString& serial) { return Readings(collector, serial).size() >= count; });
}

// Each of the three has a reading taken after `since`, and so every one
// before it as well.
bool EachReadSince(const TopicCollector& collector, const QDateTime& since) {
  return std::all_of(kThree.begin(), kThree.end(), [&](const QString& serial) {
    const QList<QJsonObject> readings = Readings(collector, serial);
    return !readings.isEmpty() && TakenAt(readings.back()) > since;
  });
}

QString LastPayload(const TopicCollector& collector, const QString& topic) {
  const auto& messages = collector.On(topic);
  return messages.isEmpty() ? QString() : messages.back().payload;
}

// Readings of each, and each said "online" last.
bool EachOnline(const TopicCollector& collector, const QStringList& serials, int readings) {
  return EachHasReadings(collector, serials, readings) &&
         std::all_of(serials.begin(), serials.end(), [&](const QString& serial) {
           return LastPayload(collector, Topic(serial, "status")) == "online";
         });
}

// A readings message of the instrument: the reading set as watch --json
// prints it, with its serial number and sequence number.
void ExpectReading(const QJsonObject& reading, const QString& serial) {
  EXPECT_EQ(reading["serial"].toString(), serial);
  EXPECT_TRUE(reading["seq"].isDouble());
  EXPECT_TRUE(kStatusTexts.contains(reading["status"].toString())) << reading["status"].toString().toStdString();
  for (const char* key : {"target", "count", "rate", "total"}) EXPECT_TRUE(reading[key].isDouble()) << key;
  EXPECT_TRUE(TakenAt(reading).isValid()) << reading["time"].toString().toStdString();
}

// Every sequence number from the first on, in order: each message is the
// next number or a repeat of one already received (sent again after a
// reconnect, before the broker's acknowledgement came).
void ExpectNoneMissing(const QList<QJsonObject>& readings, const QString& serial) {
  ASSERT_FALSE(readings.isEmpty()) << serial.toStdString();
  std::set<qint64> received;
  qint64 highest = readings.front()["seq"].toInteger() - 1;
  for (const QJsonObject& reading : readings) {
    ExpectReading(reading, serial);
    const qint64 seq = reading["seq"].toInteger();
    if (seq == highest + 1) {
      highest = seq;
    } else {
      EXPECT_TRUE(received.contains(seq)) << serial.toStdString() << ": seq " << seq << " after " << highest;
    }
    received.insert(seq);
  }
}

// The sequence numbers of the readings taken in [from, to).
std::vector<qint64> TakenBetween(const QList<QJsonObject>& readings, const QDateTime& from, const QDateTime& to) {
  std::set<qint64> seqs;
  for (const QJsonObject& reading : readings) {
    if (TakenAt(reading) >= from && TakenAt(reading) < to) seqs.insert(reading["seq"].toInteger());
  }
  return {seqs.begin(), seqs.end()};
}

// A kessor-sim process with one instrument on a pseudo-terminal, registered
// in the test's runtime folder, or behind a relay unit. SIGTERM unplugs it:
// the link goes and the pseudo-terminal closes.
class Simulator {
 public:
  explicit Simulator(const QStringList& arguments) {
    process_.start(KESSOR_SIM_PATH, arguments);
    // "#1 serial ..." once the instrument is there.
    if (!NextLine(process_, [](const QString& line) { return line.startsWith('#'); }, kMessageTimeout)) {
      ADD_FAILURE() << "kessor-sim " << arguments.join(' ').toStdString() << ": "
                    << process_.readAllStandardError().toStdString();
    }
  }
  ~Simulator() { Unplug(); }
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  void Unplug() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(kToolTimeoutMs)) Stop(process_);
  }

 private:
  QProcess process_;
};

class ServeTest : public CliTest {
 protected:
  // An instrument on a pseudo-terminal; `options` for kessor-sim.
  void PlugUsb(const QString& serial, const QStringList& options = {}) {
    simulators_[serial] = std::make_unique<Simulator>(QStringList{"--serial", serial} + options);
  }

  // An instrument behind a relay unit on loopback: network access on in the
  // working folder's settings, greetings to 127.0.0.1.
  void PlugRelayed(const QString& serial) {
    const std::uint16_t netPort = sim::FreeNetPort();
    ASSERT_TRUE(WriteText(folder.path() + "/WifiSettings.txt",
                          QString("1110\r\nplant\r\n\r\n%1\r\n127.0.0.1\r\n\r\n\r\n").arg(netPort)));
    simulators_[serial] = std::make_unique<Simulator>(
        QStringList{"--count", "0", "--relay", "1", "--serial", serial, "--net-port", QString::number(netPort)});
  }

  void PlugThree() {
    PlugUsb(kFirst);
    PlugUsb(kSecond);
    PlugRelayed(kRelayed);
  }

  static QString Url(const Broker& broker) { return QString("mqtt://127.0.0.1:%1/plant").arg(broker.port()); }

  void StartServe(QProcess& serve, const QString& url, const QStringList& options = {}) {
    Start(serve, QStringList{"serve", "--mqtt", url, "--interval", QString::number(kIntervalMs)} + options);
  }

  // SIGTERM: the service ends by itself, exit 0.
  static void Terminate(QProcess& serve) {
    ::kill(static_cast<pid_t>(serve.processId()), SIGTERM);
    ASSERT_TRUE(serve.waitForFinished(kServeEndTimeoutMs));
    EXPECT_EQ(serve.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(serve.exitCode(), 0) << Said(serve);
  }

  // What the service said so far, and its exit once it ended, for a
  // failure's message.
  static std::string Said(QProcess& serve) {
    serve.waitForFinished(100);  // reads what is in the pipe; notes an end
    std::string said = serve.readAllStandardError().toStdString();
    if (serve.state() == QProcess::NotRunning) said += "(exit " + std::to_string(serve.exitCode()) + ")";
    return said;
  }

  // A command message, as Home Assistant sends it (QoS 1).
  static void Publish(const Broker& broker, const QString& topic, const QString& payload) {
    EXPECT_TRUE(mosquitto_test::Run("mosquitto_pub", {"-h", "127.0.0.1", "-p", QString::number(broker.subscriberPort()), "-q", "1",
                                      "-t", topic, "-m", payload}));
  }

  // The names file with these friendly names: a 32-bit count, then per
  // record the serial number in 20 UTF-16 units and the name in 40, each
  // NUL-filled, little-endian.
  void WriteNames(const std::vector<std::pair<QString, QString>>& names) {
    QByteArray image;
    const auto append = [&image](quint32 value, int bytes) {
      for (int i = 0; i < bytes; ++i) image.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    append(static_cast<quint32>(names.size()), 4);
    for (const auto& [serial, name] : names) {
      for (const auto& [text, units] : {std::pair{serial, 20}, std::pair{name, 40}}) {
        for (int i = 0; i < units; ++i) append(i < text.size() ? text[i].unicode() : 0, 2);
      }
    }
    QFile file(folder.path() + "/DevicesDB.str");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(image), image.size());
  }

  QString Log(const QString& name) {
    QFile file(folder.path() + "/" + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
  }

  std::map<QString, std::unique_ptr<Simulator>> simulators_;
};

// Readings of every instrument, USB and behind the relay unit, arrive each
// with its serial number and sequence numbers counting up from 1; each
// instrument and the service say "online", retained.
TEST_F(ServeTest, ReadingsOfEveryInstrumentArriveNumberedWhileTheyAreOnline) {
  PlugThree();
  Broker broker(folder.path(), FreeLoopbackPort());
  ASSERT_TRUE(broker.Start());
  TopicCollector plant(broker, "plant/#");
  ASSERT_TRUE(plant.Listening(broker, "plant/probe"));
  QProcess serve;
  StartServe(serve, Url(broker));

  ASSERT_TRUE(plant.WaitUntil([&] { return EachOnline(plant, kThree, 5); }, kFindTimeout)) << Said(serve);
  for (const QString& serial : kThree) {
    SCOPED_TRACE(serial.toStdString());
    const QList<QJsonObject> readings = Readings(plant, serial);
    for (int i = 0; i < readings.size(); ++i) {
      ExpectReading(readings[i], serial);
      EXPECT_EQ(readings[i]["seq"].toInteger(), i + 1);
    }
    EXPECT_EQ(Retained(broker, Topic(serial, "status")).toStdString(), "online");
  }
  EXPECT_EQ(Retained(broker, "plant/service/+/status").toStdString(), "online");
  Terminate(serve);
}

// The broker away for 10 s and back on the same port: every reading taken
// meanwhile arrives, in order, none missing. The plant's subscriber keeps
// its session over the broker's restart, so it misses nothing the service
// sends as soon as it is back.
TEST_F(ServeTest, ReadingsTakenWhileTheBrokerIsAwayAllArriveInOrder) {
  PlugThree();
  Broker broker(folder.path(), FreeLoopbackPort(), {}, Sessions::kKept);
  ASSERT_TRUE(broker.Start());
  TopicCollector plant(broker, "plant/+/readings", "serve-test-plant");
  ASSERT_TRUE(plant.Listening(broker, "plant/probe/readings"));
  QProcess serve;
  StartServe(serve, Url(broker));
  ASSERT_TRUE(plant.WaitUntil([&] { return EachHasReadings(plant, kThree, 3); }, kFindTimeout)) << Said(serve);

  broker.Terminate();
  const QDateTime away = QDateTime::currentDateTime();
  EXPECT_FALSE(serve.waitForFinished(10000)) << "the service ended: " << Said(serve);
  ASSERT_TRUE(broker.Start());
  const QDateTime back = QDateTime::currentDateTime();

  // Once a reading taken after the broker came back is in, those before it
  // are too.
  ASSERT_TRUE(plant.WaitUntil(
      [&] { return EachReadSince(plant, back); },
      kFindTimeout))
      << Said(serve);
  for (const QString& serial : kThree) {
    SCOPED_TRACE(serial.toStdString());
    ExpectNoneMissing(Readings(plant, serial), serial);
    // Polling went on: about one reading per interval while the broker was away.
    EXPECT_GE(TakenBetween(Readings(plant, serial), away, back).size(), std::size_t{10000 / kIntervalMs / 2});
  }
  Terminate(serve);
}

// An instrument unplugged (its simulator ended) is "offline" within a few
// seconds while the others go on; plugged in again (another
// pseudo-terminal, the same serial number) it is "online" again under the
// same topics and its readings go on where they stopped.
TEST_F(ServeTest, AnUnpluggedInstrumentGoesOfflineAndComesBackUnderItsSerialNumber) {
  PlugThree();
  Broker broker(folder.path(), FreeLoopbackPort());
  ASSERT_TRUE(broker.Start());
  TopicCollector plant(broker, "plant/#");
  ASSERT_TRUE(plant.Listening(broker, "plant/probe"));
  QProcess serve;
  StartServe(serve, Url(broker));
  ASSERT_TRUE(plant.WaitUntil([&] { return EachOnline(plant, kThree, 3); }, kFindTimeout)) << Said(serve);

  const qsizetype firstBefore = Readings(plant, kFirst).size();
  const qsizetype relayedBefore = Readings(plant, kRelayed).size();
  simulators_[kSecond]->Unplug();
  EXPECT_TRUE(plant.WaitUntil([&] { return LastPayload(plant, Topic(kSecond, "status")) == "offline"; },
                              kOfflineTimeout))
      << Said(serve);
  const QList<QJsonObject> before = Readings(plant, kSecond);

  PlugUsb(kSecond);
  ASSERT_TRUE(plant.WaitUntil(
      [&] {
        return LastPayload(plant, Topic(kSecond, "status")) == "online" &&
               Readings(plant, kSecond).size() >= before.size() + 3;
      },
      kFindTimeout))
      << Said(serve);
  const QList<QJsonObject> after = Readings(plant, kSecond);
  EXPECT_EQ(after[before.size()]["seq"].toInteger(), before.back()["seq"].toInteger() + 1);
  ExpectNoneMissing(after, kSecond);

  // The others were not disturbed: a second at least went by, five polls.
  EXPECT_GE(Readings(plant, kFirst).size(), firstBefore + 3);
  EXPECT_GE(Readings(plant, kRelayed).size(), relayedBefore + 3);
  for (const QString& serial : {kFirst, kRelayed}) {
    for (const CollectedMessage& status : plant.On(Topic(serial, "status"))) {
      EXPECT_EQ(status.payload, "online") << serial.toStdString();
    }
  }
  Terminate(serve);
}

// A silent instrument (it answers no frame) beside two good ones: theirs
// keep the pace --interval gives. The service asks the silent port for
// about a second every few seconds (then rests it); polled in turn with it,
// the good ones would skip a second's readings each time.
TEST_F(ServeTest, ASilentInstrumentDoesNotSlowTheOthers) {
  PlugUsb(kFirst);
  PlugUsb(kSecond);
  PlugUsb("10000009", {"--no-reply", "--log", folder.path() + "/silent.log"});
  Broker broker(folder.path(), FreeLoopbackPort());
  ASSERT_TRUE(broker.Start());
  TopicCollector plant(broker, "plant/#");
  ASSERT_TRUE(plant.Listening(broker, "plant/probe"));
  QProcess serve;
  StartServe(serve, Url(broker));

  constexpr int kSkipped = 2;  // the very start
  constexpr int kWindow = 40;  // intervals, 8 s: more than one round of asking the silent port
  ASSERT_TRUE(plant.WaitUntil([&] { return EachHasReadings(plant, {kFirst, kSecond}, kSkipped + kWindow + 1); },
                              kFindTimeout + 10s))
      << Said(serve);
  for (const QString& serial : {kFirst, kSecond}) {
    SCOPED_TRACE(serial.toStdString());
    const QList<QJsonObject> readings = Readings(plant, serial);
    const qint64 span = TakenAt(readings[kSkipped]).msecsTo(TakenAt(readings[kSkipped + kWindow]));
    EXPECT_LT(span, kWindow * kIntervalMs * 5 / 4);
    qint64 longest = 0;
    for (int i = kSkipped; i < kSkipped + kWindow; ++i) {
      longest = std::max(longest, TakenAt(readings[i]).msecsTo(TakenAt(readings[i + 1])));
    }
    EXPECT_LT(longest, kIntervalMs * 5 / 2);
  }
  // The service did try the silent one all along.
  EXPECT_GE(Log("silent.log").count(" rx "), 2);
  EXPECT_TRUE(plant.On(Topic("10000009", "readings")).isEmpty());
  Terminate(serve);
}

// Discovery: retained (a subscriber that comes later gets it), one device
// per instrument named by its friendly name (else its serial number), with
// sensors that read its readings topic while its status topic says
// "online": among them the total count (total_increasing) and the batch
// status (an enum of the status texts). --no-discovery publishes none.
TEST_F(ServeTest, DiscoveryIsRetainedAndDescribesEachInstrumentForHomeAssistant) {
  ASSERT_NO_FATAL_FAILURE(WriteNames({{kFirst, "Filler west"}}));
  PlugThree();
  Broker broker(folder.path(), FreeLoopbackPort());
  ASSERT_TRUE(broker.Start());
  TopicCollector plant(broker, "plant/#");
  ASSERT_TRUE(plant.Listening(broker, "plant/probe"));
  QProcess serve;
  StartServe(serve, Url(broker));
  ASSERT_TRUE(plant.WaitUntil([&] { return EachOnline(plant, kThree, 2); }, kFindTimeout)) << Said(serve);

  // Every config of each instrument, by serial number.
  TopicCollector later(broker, "homeassistant/#");
  std::map<QString, QList<QJsonObject>> configs;
  const auto collect = [&] {
    configs.clear();
    for (const QString& topic : later.Topics()) {
      for (const CollectedMessage& message : later.On(topic)) {
        if (message.payload.isEmpty()) continue;  // the removal of an entity not offered
        const QJsonObject config = Json(message.payload);
        configs[config["device"].toObject()["serial_number"].toString()].append(config);
      }
    }
    return std::all_of(kThree.begin(), kThree.end(), [&](const QString& s) { return configs[s].size() >= 5; });
  };
  ASSERT_TRUE(later.WaitUntil(collect, kMessageTimeout));
  // Each config came retained first; the service may publish one again
  // (live) once it knows more, the batch decimal places.
  for (const QString& topic : later.Topics()) {
    EXPECT_TRUE(topic.endsWith("/config")) << topic.toStdString();
    const CollectedMessage& first = later.On(topic).front();
    if (!first.payload.isEmpty()) {
      EXPECT_TRUE(first.retained) << topic.toStdString();
    }
  }

  std::set<QString> uniqueIds;
  for (const QString& serial : kThree) {
    SCOPED_TRACE(serial.toStdString());
    bool total = false;
    bool status = false;
    for (const QJsonObject& config : configs[serial]) {
      const QJsonObject device = config["device"].toObject();
      EXPECT_EQ(device["name"].toString(), serial == kFirst ? "Filler west" : serial);
      const QJsonArray identifiers = device["identifiers"].toArray();
      ASSERT_EQ(identifiers.size(), 1);
      EXPECT_TRUE(identifiers[0].toString().endsWith(serial)) << identifiers[0].toString().toStdString();
      EXPECT_EQ(config["state_topic"].toString(), Topic(serial, "readings"));
      const QString availability = config.contains("availability_topic")
                                       ? config["availability_topic"].toString()
                                       : config["availability"].toArray()[0].toObject()["topic"].toString();
      EXPECT_EQ(availability, Topic(serial, "status"));
      const QString uniqueId = config["unique_id"].toString();
      EXPECT_FALSE(uniqueId.isEmpty());
      EXPECT_TRUE(uniqueIds.insert(uniqueId).second) << "twice: " << uniqueId.toStdString();
      const QString value = config["value_template"].toString();
      if (config["state_class"].toString() == "total_increasing" && value.contains("value_json.total")) total = true;
      if (config["device_class"].toString() == "enum" && value.contains("value_json.status")) {
        status = true;
        QStringList options;
        for (const QJsonValue& option : config["options"].toArray()) options.append(option.toString());
        EXPECT_EQ(options, kStatusTexts);
      }
    }
    EXPECT_TRUE(total);
    EXPECT_TRUE(status);
  }
  Terminate(serve);

  Broker quiet(folder.path(), FreeLoopbackPort());
  ASSERT_TRUE(quiet.Start());
  TopicCollector everything(quiet, "#");
  ASSERT_TRUE(everything.Listening(quiet, "probe"));
  QProcess without;
  StartServe(without, Url(quiet), {"--no-discovery"});
  ASSERT_TRUE(everything.WaitUntil([&] { return EachHasReadings(everything, kThree, 3); }, kFindTimeout))
      << Said(without);
  for (const QString& topic : everything.Topics()) EXPECT_FALSE(topic.startsWith("homeassistant/")) << topic.toStdString();
  Terminate(without);
}

// Commands over MQTT: ignored without --allow-commands (nothing reaches the
// instrument, no answer); with it a start is carried out and answered, and
// a locked instrument's is refused with the reason, the instrument asked
// for its lock state only.
TEST_F(ServeTest, CommandsAreCarriedOutOnlyWhenAllowedAndTheInstrumentIsUnlocked) {
  PlugUsb(kFirst, {"--log", folder.path() + "/first.log"});
  PlugUsb(kSecond, {"--lock", "3", "--log", folder.path() + "/second.log"});  // set mode on its display
  const QStringList both = {kFirst, kSecond};
  const QString start = Topic(kFirst, "command/start");
  const QString result = Topic(kFirst, "command_result");
  Broker broker(folder.path(), FreeLoopbackPort());
  ASSERT_TRUE(broker.Start());
  TopicCollector plant(broker, "plant/#");
  ASSERT_TRUE(plant.Listening(broker, "plant/probe"));

  QProcess deaf;
  StartServe(deaf, Url(broker));
  ASSERT_TRUE(plant.WaitUntil([&] { return EachHasReadings(plant, both, 3); }, kFindTimeout)) << Said(deaf);
  Publish(broker, start, "PRESS");
  // A second of polls later: nothing done.
  const qsizetype seen = Readings(plant, kFirst).size();
  ASSERT_TRUE(plant.WaitUntil([&] { return Readings(plant, kFirst).size() >= seen + 5; })) << Said(deaf);
  EXPECT_TRUE(plant.On(result).isEmpty());
  EXPECT_FALSE(Log("first.log").contains(" rx 2A")) << "a start frame went out";
  Terminate(deaf);

  QProcess obedient;
  StartServe(obedient, Url(broker), {"--allow-commands"});
  const qsizetype first = Readings(plant, kFirst).size();
  const qsizetype second = Readings(plant, kSecond).size();
  // "online" again (after the first run's "offline"): its commands are
  // subscribed.
  ASSERT_TRUE(plant.WaitUntil(
      [&] {
        return EachOnline(plant, both, 1) && Readings(plant, kFirst).size() >= first + 3 &&
               Readings(plant, kSecond).size() >= second + 3;
      },
      kFindTimeout))
      << Said(obedient);

  Publish(broker, start, "PRESS");
  ASSERT_TRUE(plant.WaitUntil([&] { return !plant.On(result).isEmpty(); })) << Said(obedient);
  const QJsonObject done = Json(plant.On(result).front().payload);
  EXPECT_EQ(done["topic"].toString(), start);
  EXPECT_TRUE(done["done"].toBool()) << done["message"].toString().toStdString();
  EXPECT_TRUE(Log("first.log").contains(" rx 2A 0D")) << "no start frame";

  const QString refusedResult = Topic(kSecond, "command_result");
  Publish(broker, Topic(kSecond, "command/start"), "PRESS");
  ASSERT_TRUE(plant.WaitUntil([&] { return !plant.On(refusedResult).isEmpty(); })) << Said(obedient);
  const QJsonObject refused = Json(plant.On(refusedResult).front().payload);
  EXPECT_FALSE(refused["done"].toBool());
  EXPECT_TRUE(refused["message"].toString().contains("set mode")) << refused["message"].toString().toStdString();
  const QString secondLog = Log("second.log");
  EXPECT_TRUE(secondLog.contains(" rx 22 0D")) << "the lock was not asked";
  EXPECT_FALSE(secondLog.contains(" rx 2A")) << "a start frame went out";
  Terminate(obedient);
}

// SIGTERM: exit 0 with the broker away too, and the readings it never took
// stay in Readings.db: the next start delivers them, their numbers going
// on without a gap. With the broker there, every instrument and the service
// are left "offline", retained.
TEST_F(ServeTest, SigtermEndsCleanlyAndKeepsWhatTheBrokerDidNotTake) {
  PlugThree();
  const int port = FreeLoopbackPort();
  std::map<QString, QList<QJsonObject>> delivered;
  QDateTime away;
  QDateTime restarted;
  {
    Broker broker(folder.path(), port);
    ASSERT_TRUE(broker.Start());
    TopicCollector plant(broker, "plant/#");
    ASSERT_TRUE(plant.Listening(broker, "plant/probe"));
    QProcess serve;
    StartServe(serve, Url(broker));
    ASSERT_TRUE(plant.WaitUntil([&] { return EachHasReadings(plant, kThree, 3); }, kFindTimeout)) << Said(serve);
    broker.Terminate();
    away = QDateTime::currentDateTime();
    EXPECT_FALSE(serve.waitForFinished(2000)) << "the service ended: " << Said(serve);
    Terminate(serve);
    plant.Finish();
    for (const QString& serial : kThree) delivered[serial] = Readings(plant, serial);
  }

  Broker broker(folder.path(), port);
  ASSERT_TRUE(broker.Start());
  TopicCollector plant(broker, "plant/#");
  ASSERT_TRUE(plant.Listening(broker, "plant/probe"));
  QProcess serve;
  restarted = QDateTime::currentDateTime();
  StartServe(serve, Url(broker));
  ASSERT_TRUE(plant.WaitUntil(
      [&] { return EachReadSince(plant, restarted); },
      kFindTimeout))
      << Said(serve);
  for (const QString& serial : kThree) {
    SCOPED_TRACE(serial.toStdString());
    ExpectNoneMissing(delivered[serial] + Readings(plant, serial), serial);
    EXPECT_GE(TakenBetween(Readings(plant, serial), away, restarted).size(), std::size_t{3});
  }
  EXPECT_EQ(Retained(broker, "plant/service/+/status").toStdString(), "online");

  Terminate(serve);
  // SIGTERM came as soon as readings taken after the start were in: an
  // instrument whose readings go out is served, and is left "offline" too.
  for (const QString& serial : kThree) {
    EXPECT_EQ(Retained(broker, Topic(serial, "status")).toStdString(), "offline") << serial.toStdString();
  }
  EXPECT_EQ(Retained(broker, "plant/service/+/status").toStdString(), "offline");
}

// The broker refuses the login, and the service's next try to connect
// hangs (its listen queue is full): SIGTERM still ends the service once its
// time for the broker is up.
TEST_F(ServeTest, SigtermEndsTheServiceThoughATryToReconnectHangs) {
  PlugUsb(kFirst);
  StallingBroker broker;
  QProcess serve;
  StartServe(serve, QString("mqtt://127.0.0.1:%1/plant").arg(broker.port()));
  ASSERT_TRUE(broker.Refused(kFindTimeout)) << Said(serve);
  Terminate(serve);
}

// mqtts:// with the CA of --cafile: readings and status arrive.
TEST_F(ServeTest, ReadingsReachABrokerOverTls) {
  PlugUsb(kFirst);
  ASSERT_TRUE(MakeCa(folder.path(), "test-ca"));
  ASSERT_TRUE(MakeCertificate(folder.path(), "test-ca", "server", "localhost"));
  BrokerAccess tls;
  tls.certFile = folder.path() + "/server.pem";
  tls.keyFile = folder.path() + "/server.key";
  Broker broker(folder.path(), FreeLoopbackPort(), tls);
  ASSERT_TRUE(broker.Start());
  TopicCollector plant(broker, "plant/#");
  ASSERT_TRUE(plant.Listening(broker, "plant/probe"));
  QProcess serve;
  StartServe(serve, QString("mqtts://localhost:%1/plant").arg(broker.port()),
             {"--cafile", folder.path() + "/test-ca.pem"});
  ASSERT_TRUE(plant.WaitUntil([&] { return EachHasReadings(plant, {kFirst}, 3); }, kFindTimeout)) << Said(serve);
  ExpectNoneMissing(Readings(plant, kFirst), kFirst);
  EXPECT_EQ(Retained(broker, Topic(kFirst, "status")).toStdString(), "online");
  Terminate(serve);
}

}  // namespace

// A batch the service sees run to its end is kept in Batches.db, where
// kessor-cli batches (another program on the same file) finds it: counted
// to its target, completed, with the batch settings read at its start. It
// was running before the service came, so its start is marked unseen. The
// plant gets it once on PREFIX/SERIAL/batches, and retained as the last.
TEST_F(ServeTest, ABatchRunToItsEndIsKeptInTheBatchRecordsAndPublished) {
  PlugUsb(kFirst, {"--running", "1", "--frequency", "10", "--set", "K=40", "--set", "H=1"});
  Broker broker(folder.path(), FreeLoopbackPort());
  ASSERT_TRUE(broker.Start());
  TopicCollector plant(broker, "plant/#");
  ASSERT_TRUE(plant.Listening(broker, "plant/probe"));
  QProcess serve;
  StartServe(serve, Url(broker));
  QJsonArray records;
  const auto until = std::chrono::steady_clock::now() + kFindTimeout;
  while (records.isEmpty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(500ms);
    const Outcome listed = Cli({"batches", "--json"});
    if (listed.status == 0) records = QJsonDocument::fromJson(listed.out.toUtf8()).array();
  }
  ASSERT_EQ(records.size(), 1) << Said(serve);
  const QJsonObject record = records[0].toObject();
  EXPECT_EQ(record["serial"].toString(), kFirst);
  EXPECT_EQ(record["ending"].toString(), "completed");
  EXPECT_EQ(record["target"].toString(), "40.0");
  EXPECT_EQ(record["count"].toString(), "40.0");
  EXPECT_FALSE(record["start_seen"].toBool());
  EXPECT_TRUE(record["end_seen"].toBool());
  EXPECT_EQ(record["program"].toString(), "kessor-cli serve");
  EXPECT_EQ(record["user"].toString(), QString(::getpwuid(::geteuid())->pw_name));
  EXPECT_EQ(record["host"].toString(), QSysInfo::machineHostName());
  const QJsonObject settings = record["settings"].toObject();
  EXPECT_EQ(settings["decimal_places"].toString(), "1");
  EXPECT_EQ(settings["digest"].toString().size(), 64);
  ASSERT_TRUE(plant.WaitUntil([&] { return !plant.On(Topic(kFirst, "batches")).isEmpty(); })) << Said(serve);
  ASSERT_EQ(plant.On(Topic(kFirst, "batches")).size(), 1);
  const QJsonObject published = Json(plant.On(Topic(kFirst, "batches")).front().payload);
  EXPECT_EQ(published["count"].toString(), "40.0");
  EXPECT_EQ(published["ending"].toString(), "completed");
  EXPECT_EQ(published["end"], record["end"]);
  EXPECT_EQ(Json(Retained(broker, Topic(kFirst, "last-batch"))), published);
  Terminate(serve);
  EXPECT_TRUE(serve.readAllStandardError().contains("batch completed on " + kFirst.toUtf8()));
}
