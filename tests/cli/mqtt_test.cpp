// kessor-cli watch --json and watch --mqtt, against a mosquitto broker of
// the test's own on a free loopback port, with mosquitto_sub as the plant's
// subscriber.

#include <signal.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "tests/cli/cli_fixture.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/stalling_broker.h"

namespace {

using namespace std::chrono_literals;
using namespace mosquitto_test;

// Long enough for the client's reconnect delay (at most 5 s) as well.
constexpr auto kReconnectTimeout = 20s;
const QStringList kStatusTexts = {"Stopped", "Reset", "Batch", "Prebatch", "End"};

bool IsCsvLine(const QString& line) { return kCsvLine.match(line).hasMatch(); }

class MqttTest : public CliTest {
 protected:
  QString Url(const Broker& broker, const QString& prefix) {
    return QString("mqtt://127.0.0.1:%1%2").arg(broker.port()).arg(prefix);
  }

  // Waits for `count` more CSV lines of the running watch on its standard
  // output.
  bool MoreCsvLines(QProcess& watch, int count) {
    for (int i = 0; i < count; ++i) {
      if (!NextLine(watch, IsCsvLine, kMessageTimeout)) return false;
    }
    return true;
  }

  void Interrupt(QProcess& watch) {
    ::kill(static_cast<pid_t>(watch.processId()), SIGINT);
    ASSERT_TRUE(watch.waitForFinished(kProgramTimeoutMs));
    EXPECT_EQ(watch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watch.exitCode(), 0) << watch.readAllStandardError().toStdString();
  }
};

// A readings message: the reading set of the CSV line with the serial number.
void ExpectReadingsMessage(const std::optional<QString>& payload, const QString& serial) {
  ASSERT_TRUE(payload.has_value()) << "no readings message";
  QJsonObject object = QJsonDocument::fromJson(payload->toUtf8()).object();
  EXPECT_EQ(object["serial"].toString(), serial) << payload->toStdString();
  EXPECT_TRUE(kStatusTexts.contains(object["status"].toString())) << payload->toStdString();
  for (const char* key : {"target", "count", "rate", "total"}) EXPECT_TRUE(object[key].isDouble()) << key;
  EXPECT_TRUE(object["time"].toString().contains('T')) << payload->toStdString();
}

TEST_F(MqttTest, ReadingsAndStatusReachTheBrokerAndPollingGoesOnWhileItIsAway) {
  Plug("10000001");
  Broker broker(folder.path(), FreeLoopbackPort());
  ASSERT_TRUE(broker.Start());
  const QString readings = "plant/line1/10000001/readings";
  const QString status = "plant/line1/10000001/status";
  QProcess watch;

  {
    Subscriber subscriber(broker, "plant/line1/#");
    Start(watch, {"watch", "--interval", "50", "--mqtt", Url(broker, "/plant/line1")});
    // More messages than the client may hold unsent: each one written to
    // the socket makes room for the next.
    for (int i = 0; i < 30; ++i) ASSERT_NO_FATAL_FAILURE(ExpectReadingsMessage(subscriber.Next(readings), "10000001"));
  }
  EXPECT_EQ(Retained(broker, status), "online");

  // The broker goes away: CSV lines keep coming, one per poll.
  broker.Kill();
  EXPECT_TRUE(MoreCsvLines(watch, 20));

  // Back on the same port: the client finds it by itself, says "online"
  // again (this broker forgot the retained one) and publishes again.
  ASSERT_TRUE(broker.Start());
  {
    Subscriber subscriber(broker, "plant/line1/#");
    ExpectReadingsMessage(subscriber.Next(readings, kReconnectTimeout), "10000001");
  }
  EXPECT_EQ(Retained(broker, status), "online");

  Interrupt(watch);
  EXPECT_EQ(Retained(broker, status), "offline");
  // One warning for the one outage.
  QString err = QString::fromUtf8(watch.readAllStandardError());
  EXPECT_TRUE(err.startsWith("kessor-cli: lost the MQTT broker at 127.0.0.1:")) << err.toStdString();
  EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
  QStringList lines = QString::fromUtf8(watch.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  for (const QString& line : lines) EXPECT_TRUE(IsCsvLine(line)) << line.toStdString();
}

// No broker at start is no reason to stop: a warning, CSV as always, and
// the readings appear once a broker listens. An empty prefix leaves the
// serial number as the first topic level. A watch that dies without a word
// leaves "offline" through its last will.
TEST_F(MqttTest, WatchStartsWithoutABrokerAndPublishesOnceOneListens) {
  Plug("10000002");
  Broker broker(folder.path(), FreeLoopbackPort());
  QProcess watch;
  Start(watch, {"watch", "--interval", "50", "--mqtt", Url(broker, "")});
  std::optional<QString> header = NextLine(watch, [](const QString&) { return true; }, kMessageTimeout);
  EXPECT_EQ(header.value_or(QString()), kCsvHeader);
  EXPECT_TRUE(MoreCsvLines(watch, 10));

  ASSERT_TRUE(broker.Start());
  Subscriber subscriber(broker, "#");
  ExpectReadingsMessage(subscriber.Next("10000002/readings", kReconnectTimeout), "10000002");

  EXPECT_EQ(Retained(broker, "10000002/status"), "online");

  watch.kill();
  ASSERT_TRUE(watch.waitForFinished(kProgramTimeoutMs));
  EXPECT_EQ(Retained(broker, "10000002/status"), "offline");
  QString err = QString::fromUtf8(watch.readAllStandardError());
  EXPECT_TRUE(err.startsWith("kessor-cli: cannot reach the MQTT broker at 127.0.0.1:")) << err.toStdString();
  EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
}

// A counted watch hands every reading to the broker, those taken before the
// connection is up too, and ends only once the broker has them all: each
// run's readings, up to its "offline", are exactly as many as counted.
// Repeated, so that a first reading that beats the connection shows.
TEST_F(MqttTest, ACountedWatchDeliversEveryReadingBeforeItEnds) {
  Plug("10000001");
  Broker broker(folder.path(), FreeLoopbackPort());
  ASSERT_TRUE(broker.Start());
  Subscriber subscriber(broker, "plant/#");
  ASSERT_TRUE(subscriber.Listening(broker, "plant/probe"));
  for (int count : {1, 3}) {
    for (int run = 0; run < 5; ++run) {
      SCOPED_TRACE("--count " + std::to_string(count) + ", run " + std::to_string(run));
      Outcome watch = Cli({"watch", "--count", QString::number(count), "--interval", "20", "--mqtt", Url(broker, "/plant")});
      EXPECT_EQ(watch.status, 0) << watch.err.toStdString();
      EXPECT_TRUE(watch.err.isEmpty()) << watch.err.toStdString();
      int readings = 0;
      bool offline = false;
      while (auto message = subscriber.NextMessage()) {
        if (message->first == "plant/10000001/status" && message->second == "offline") {
          offline = true;
          break;
        }
        if (message->first == "plant/10000001/readings") {
          ExpectReadingsMessage(message->second, "10000001");
          ++readings;
        }
      }
      EXPECT_TRUE(offline);
      EXPECT_EQ(readings, count);
    }
  }
}

// Readings the broker never takes make watch fail, after a while, saying
// how many did not arrive: a counted one, and one ended by Ctrl+C with
// readings still waiting.
TEST_F(MqttTest, AWatchWhoseReadingsDoNotArriveFails) {
  Plug("10000001");
  const int port = FreeLoopbackPort();  // nothing listens there
  const QString url = QString("mqtt://127.0.0.1:%1/plant").arg(port);
  const QString broker = QString("the MQTT broker at 127.0.0.1:%1").arg(port);

  Outcome counted = Cli({"watch", "--count", "2", "--interval", "20", "--mqtt", url});
  EXPECT_EQ(counted.status, 3) << counted.err.toStdString();
  // The reason the broker was out of reach, in brackets.
  EXPECT_TRUE(QRegularExpression("kessor-cli: 2 of 2 readings did not reach " + QRegularExpression::escape(broker) +
                                 " \\(.+\\): check that it runs and takes this client\n$")
                  .match(counted.err)
                  .hasMatch())
      << counted.err.toStdString();
  EXPECT_EQ(counted.out.count('\n'), 3) << counted.out.toStdString();  // the header and both readings

  QProcess open;
  Start(open, {"watch", "--interval", "20", "--mqtt", url});
  EXPECT_TRUE(MoreCsvLines(open, 2));
  ::kill(static_cast<pid_t>(open.processId()), SIGINT);
  ASSERT_TRUE(open.waitForFinished(kProgramTimeoutMs));
  EXPECT_EQ(open.exitCode(), 3);
  const QString err = QString::fromUtf8(open.readAllStandardError());
  EXPECT_TRUE(QRegularExpression("kessor-cli: \\d+ readings waiting at the end did not reach " +
                                 QRegularExpression::escape(broker) + " \\(.+\\): .*\n$")
                  .match(err)
                  .hasMatch())
      << err.toStdString();
}

// The broker refuses the login, and the client's next try to connect hangs
// (its listen queue is full): watch still ends once its time for the
// broker is up, saying why the reading did not arrive.
TEST_F(MqttTest, AWatchEndsThoughATryToReconnectHangs) {
  Plug("10000001");
  StallingBroker broker;
  const Outcome watch =
      Cli({"watch", "--count", "1", "--interval", "20", "--mqtt", QString("mqtt://127.0.0.1:%1/plant").arg(broker.port())});
  EXPECT_TRUE(broker.Refused(0ms));
  EXPECT_EQ(watch.status, 3) << watch.err.toStdString();
  EXPECT_TRUE(watch.err.contains("1 of 1 readings did not reach the MQTT broker at 127.0.0.1:")) << watch.err.toStdString();
  EXPECT_TRUE(watch.err.contains("(refused: Connection Refused: not authorised.)")) << watch.err.toStdString();
}

// A serial number is a topic level and a payload text: printable in both,
// and the characters a level cannot hold replaced.
TEST_F(MqttTest, AnOddSerialNumberIsPrintableInTopicAndPayload) {
  Plug("a/\x1b]0;#");
  Broker broker(folder.path(), FreeLoopbackPort());
  ASSERT_TRUE(broker.Start());
  Subscriber subscriber(broker, "plant/#");
  QProcess watch;
  Start(watch, {"watch", "--interval", "50", "--mqtt", Url(broker, "/plant")});
  ExpectReadingsMessage(subscriber.Next("plant/a_\\x1B]0;_/readings"), "a/\\x1B]0;#");
  Interrupt(watch);
}

// --json: one object per line on standard output, the same readings and
// time as the CSV line (which goes only to the --csv file); a reading the
// instrument does not send is null.
TEST_F(MqttTest, WatchJsonPrintsTheCsvReadingsAsOneObjectPerLine) {
  sim::InstrumentConfig noRate;
  noRate.rate_reading = false;
  Plug("10000003", noRate);

  Outcome both = Cli({"watch", "--count", "3", "--interval", "20", "--json", "--csv", "readings.csv"});
  ASSERT_EQ(both.status, 0) << both.err.toStdString();
  QStringList csv = FileLines("readings.csv");
  QStringList json = both.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(csv.size(), 4);
  ASSERT_EQ(json.size(), 3) << both.out.toStdString();
  EXPECT_EQ(csv[0], kCsvHeader);
  for (int i = 0; i < json.size(); ++i) {
    QJsonParseError error;
    QJsonObject object = QJsonDocument::fromJson(json[i].toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json[i].toStdString();
    QStringList fields = csv[i + 1].split(',');
    ASSERT_EQ(fields.size(), 6) << csv[i + 1].toStdString();
    EXPECT_EQ(object["time"].toString(), fields[0]);
    EXPECT_EQ(object["status"].toString(), fields[1]);
    EXPECT_EQ(object["target"].toDouble(-1), fields[2].toDouble());
    EXPECT_EQ(object["count"].toDouble(-1), fields[3].toDouble());
    EXPECT_TRUE(fields[4].isEmpty());
    EXPECT_TRUE(object.contains("rate") && object["rate"].isNull()) << json[i].toStdString();
    EXPECT_EQ(object["total"].toDouble(-1), fields[5].toDouble());
  }

  // Without --csv, standard output holds the JSON alone.
  Outcome alone = Cli({"watch", "--count", "2", "--interval", "20", "--json"});
  ASSERT_EQ(alone.status, 0) << alone.err.toStdString();
  QStringList lines = alone.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << alone.out.toStdString();
  for (const QString& line : lines) {
    EXPECT_TRUE(QJsonDocument::fromJson(line.toUtf8()).isObject()) << line.toStdString();
  }
}

// A URL that cannot name a broker and topic is refused before any port is
// opened (no instrument is attached: exit 3 would mean it got that far).
TEST_F(MqttTest, BadMqttUrlsAreUsageErrors) {
  const QStringList urls = {
      "http://127.0.0.1/plant",      // another scheme
      "mqtt:///plant",               // no host
      "mqtt://127.0.0.1:0/plant",    // no port 0
      "mqtt://127.0.0.1:70000/plant",
      "mqtt://127.0.0.1/plant/#",    // wildcards are for subscribers
      "mqtt://127.0.0.1/plant/+/x",
      "mqtt://127.0.0.1/plant?x=1",  // a query would be ignored
      "127.0.0.1:1883",
  };
  for (const QString& url : urls) {
    Outcome outcome = Cli({"watch", "--mqtt", url});
    EXPECT_EQ(outcome.status, 2) << url.toStdString() << ": " << outcome.err.toStdString();
    ExpectOneErrorLine(outcome);
  }
  // A password in the URL is refused, and no message repeats it or the
  // user name.
  const QStringList secrets = {
      "mqtt://someone:s3cret@127.0.0.1/plant",
      "mqtts://someone:s3cret@127.0.0.1/plant",
      "mqtt://someone:s3c ret@127.0.0.1/plant",   // not a URL at all
      "mqtt://someone:s3/cr@t@127.0.0.1/plant",  // '/' and '@' in the password
      "someone:s3cret@127.0.0.1:1883",
  };
  for (const QString& url : secrets) {
    Outcome outcome = Cli({"watch", "--mqtt", url});
    EXPECT_EQ(outcome.status, 2) << url.toStdString();
    ExpectOneErrorLine(outcome);
    for (const char* secret : {"someone", "s3"})
      EXPECT_FALSE(outcome.err.contains(secret)) << outcome.err.toStdString();
  }
  Outcome misplaced = Cli({"list", "--mqtt", "mqtt://127.0.0.1/plant"});
  EXPECT_EQ(misplaced.status, 2);
  ExpectOneErrorLine(misplaced);
}

}  // namespace
