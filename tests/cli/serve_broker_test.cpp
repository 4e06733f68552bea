// The service's broker client against a mosquitto broker of the test's own
// on loopback, with a real reading queue in a scratch folder and
// mosquitto_sub as the plant's subscriber.

#include "cli/serve_broker.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "cli/mqtt_commands.h"
#include "cli/reading_queue.h"
#include "cli/serve_log.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/scratch_folder.h"

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using namespace mosquitto_test;

const QString kServiceStatus = "plant/service/line-pc/status";
constexpr auto kFinishTimeout = 5s;

DiscoveredInstrument Meter(const std::string& serial, const std::string& name = "", bool commands = false) {
  DiscoveredInstrument meter;
  meter.serial = serial;
  meter.friendlyName = name;
  meter.batchPlaces = 2;
  meter.commandsAllowed = commands;
  return meter;
}

// What the command handler was given.
struct Command {
  std::string serial, topic, payload;
};

class ServeBrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    queue = ReadingQueue::Open(folder.path().toStdString() + "/Readings.db", {}, why);
    ASSERT_TRUE(queue) << why;
  }

  ServeBrokerOptions Options(int brokerPort, bool allowCommands = false) const {
    ServeBrokerOptions options;
    options.target = {"127.0.0.1", brokerPort, "plant"};
    options.serviceName = "line-pc";
    options.allowCommands = allowCommands;
    return options;
  }

  std::unique_ptr<ServeBroker> Client(const ServeBrokerOptions& options) {
    return std::make_unique<ServeBroker>(options, *queue, log, [this](const std::string& serial,
                                                                      const std::string& topic,
                                                                      const std::string& payload) {
      std::lock_guard lock(mutex);
      commands.push_back({serial, topic, payload});
      commandCame.notify_all();
    });
  }

  // A reading of `serial` as the service queues it: its serial and seq.
  void Queue(const std::string& serial) {
    std::string why;
    ASSERT_TRUE(queue->Append(
        serial, ReadingQueue::Clock::now(),
        [&](std::int64_t seq) {
          QJsonObject message{{"serial", QString::fromStdString(serial)}, {"seq", static_cast<qint64>(seq)}};
          return QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString();
        },
        why))
        << why;
  }

  // The handler's calls, once there are `count`.
  std::vector<Command> Commands(std::size_t count) {
    std::unique_lock lock(mutex);
    commandCame.wait_for(lock, kMessageTimeout, [&] { return commands.size() >= count; });
    return commands;
  }

  // A broker that refuses the service's login until LetServiceIn: the
  // plant's subscriber gets in first, race-free.
  std::unique_ptr<Broker> RefusingBroker() {
    const std::optional<QString> file = MakeBrokerPasswordFile(folder.path(), "someone", "else");
    EXPECT_TRUE(file);
    passwords = file.value_or("");
    BrokerAccess access;
    access.passwordFile = passwords;
    return std::make_unique<Broker>(folder.path(), port, access);
  }
  void LetServiceIn(Broker& broker) {
    ASSERT_TRUE(mosquitto_test::Run("mosquitto_passwd", {"-b", passwords, "meter", "secret"}));
    broker.Reload();
  }
  void ShutServiceOut() { ASSERT_TRUE(mosquitto_test::Run("mosquitto_passwd", {"-D", passwords, "meter"})); }
  ServeBrokerOptions LoginOptions() const {
    ServeBrokerOptions options = Options(port);
    options.access.user = "meter";
    options.access.password = "secret";
    return options;
  }

  static void Publish(const Broker& broker, const QString& topic, const QString& payload, bool retained = false) {
    QStringList arguments{"-h", "127.0.0.1", "-p", QString::number(broker.subscriberPort()), "-q", "1",
                          "-t", topic, "-m", payload};
    if (retained) arguments << "-r";
    EXPECT_TRUE(mosquitto_test::Run("mosquitto_pub", arguments));
  }

  ScratchFolder folder;
  const int port = FreeLoopbackPort();
  ServeLog log{false};
  std::unique_ptr<ReadingQueue> queue;
  QString passwords;
  std::mutex mutex;
  std::condition_variable commandCame;
  std::vector<Command> commands;
};

// Readings queued while the broker is away all arrive once it is back, in
// the order they were taken, more than fit in flight at once; a reading
// sent again after the outage is a repeat of its serial and seq, never a
// gap. Acknowledged, they leave the queue. The broker comes back refusing
// the service's login, so that the plant's subscriber is in place before
// the service gets in; then it learns the login.
TEST_F(ServeBrokerTest, ReadingsQueuedWhileTheBrokerIsAwayArriveInOrderAndLeaveTheQueue) {
  std::unique_ptr<Broker> broker = RefusingBroker();
  auto client = Client(LoginOptions());
  constexpr int kEach = 40;
  std::map<QString, std::int64_t> last;  // the newest seq seen, by topic
  auto queueAndReceive = [&](int count) {
    for (int i = 0; i < count; ++i) {
      Queue("A");
      Queue("B");
      client->ReadingQueued();
    }
    ASSERT_TRUE(broker->Start());
    Subscriber readings(*broker, "plant/+/readings");
    ASSERT_TRUE(readings.Listening(*broker, "plant/probe/readings"));
    LetServiceIn(*broker);
    const std::int64_t wanted = last["plant/A/readings"] + count;
    while (last["plant/A/readings"] < wanted || last["plant/B/readings"] < wanted) {
      const std::optional<std::pair<QString, QString>> message = readings.NextMessage();
      ASSERT_TRUE(message) << "readings missing after A " << last["plant/A/readings"] << ", B "
                           << last["plant/B/readings"];
      const std::int64_t seq = QJsonDocument::fromJson(message->second.toUtf8()).object()["seq"].toInteger();
      std::int64_t& newest = last[message->first];
      if (seq <= newest) continue;  // a repeat
      EXPECT_EQ(seq, newest + 1) << message->first.toStdString();
      newest = seq;
    }
  };
  EXPECT_FALSE(client->Connected());
  queueAndReceive(kEach);
  broker->Kill();
  ShutServiceOut();
  queueAndReceive(kEach);
  client->Finish(kFinishTimeout);
  EXPECT_EQ(queue->Size().readings, 0);
}

// Readings the queue's cap dropped while the broker was away are counted
// on PREFIX/SERIAL/dropped once it is back; the newest arrive.
TEST_F(ServeBrokerTest, ReadingsDroppedMeanwhileAreCountedOnceTheBrokerIsBack) {
  queue.reset();
  std::string why;
  // Three readings of {"serial":"A","seq":N}, 22 or 23 bytes each.
  queue = ReadingQueue::Open(folder.path().toStdString() + "/Readings.db", {.maxBytes = 70}, why);
  ASSERT_TRUE(queue) << why;
  std::unique_ptr<Broker> broker = RefusingBroker();
  auto client = Client(LoginOptions());
  for (int i = 0; i < 10; ++i) Queue("A");
  client->ReadingQueued();
  ASSERT_TRUE(broker->Start());
  Subscriber all(*broker, "plant/#");
  ASSERT_TRUE(all.Listening(*broker, "plant/probe"));
  LetServiceIn(*broker);
  const std::optional<QString> dropped = all.Next("plant/A/dropped");
  ASSERT_TRUE(dropped);
  EXPECT_EQ(QJsonDocument::fromJson(dropped->toUtf8()).object(), (QJsonObject{{"serial", "A"}, {"dropped", 7}}));
  for (int seq = 8; seq <= 10; ++seq) {
    const std::optional<QString> reading = all.Next("plant/A/readings");
    ASSERT_TRUE(reading);
    EXPECT_EQ(QJsonDocument::fromJson(reading->toUtf8()).object()["seq"].toInteger(), seq);
  }
}

// The statuses are retained; a client that goes without a goodbye leaves
// the service "offline" by its last will alone, and Finish says "offline"
// for the service and every instrument.
TEST_F(ServeBrokerTest, StatusesStayRetainedTheWillSpeaksForALostClientAndFinishSaysOffline) {
  Broker broker(folder.path(), port);
  ASSERT_TRUE(broker.Start());
  Subscriber all(broker, "plant/#");
  ASSERT_TRUE(all.Listening(broker, "plant/probe"));
  const ServeBrokerOptions options = Options(broker.port());
  {
    auto client = Client(options);
    client->InstrumentOnline(Meter("A"));
    client->InstrumentOnline(Meter("B"));
    EXPECT_EQ(all.Next(kServiceStatus), "online");
    EXPECT_EQ(all.Next("plant/B/status"), "online");
    client->InstrumentOffline("B");
    EXPECT_EQ(all.Next("plant/B/status"), "offline");
    EXPECT_EQ(Retained(broker, kServiceStatus), "online");
    EXPECT_EQ(Retained(broker, "plant/A/status"), "online");
  }
  EXPECT_EQ(all.Next(kServiceStatus), "offline");
  EXPECT_EQ(Retained(broker, "plant/A/status"), "online") << "a goodbye was said: the will was not what spoke";

  auto client = Client(options);
  client->InstrumentOnline(Meter("A"));
  EXPECT_EQ(all.Next(kServiceStatus), "online");
  EXPECT_EQ(all.Next("plant/A/status"), "online");
  client->Finish(kFinishTimeout);
  EXPECT_EQ(Retained(broker, kServiceStatus), "offline");
  EXPECT_EQ(Retained(broker, "plant/A/status"), "offline");
}

// Discovery is retained, comes again when Home Assistant says it started,
// and again when the friendly name changes; an instrument online again
// unchanged gets its status only.
TEST_F(ServeBrokerTest, DiscoveryRetainedAndPublishedAgainWhenHomeAssistantStartsOrTheNameChanges) {
  Broker broker(folder.path(), port);
  ASSERT_TRUE(broker.Start());
  Subscriber all(broker, "#");
  ASSERT_TRUE(all.Listening(broker, "probe"));
  const ServeBrokerOptions options = Options(broker.port());
  auto client = Client(options);
  DiscoveredInstrument meter = Meter("A", "Line 1");
  client->InstrumentOnline(meter);

  const DiscoveryTarget target{kDefaultDiscoveryPrefix, options.target};
  const std::vector<DiscoveryMessage> configs = DiscoveryConfigs(target, meter);
  ASSERT_FALSE(configs.empty());
  const QString first = QString::fromStdString(configs.front().topic);
  EXPECT_EQ(all.Next(first), QString::fromStdString(configs.front().payload));
  for (const DiscoveryMessage& config : configs) {
    if (!config.payload.empty()) {
      EXPECT_EQ(Retained(broker, QString::fromStdString(config.topic)), QString::fromStdString(config.payload));
    }
  }

  Publish(broker, "homeassistant/status", "online");
  EXPECT_EQ(all.Next(first), QString::fromStdString(configs.front().payload)) << "not published again";

  client->InstrumentOnline(meter);
  meter.friendlyName = "Line 2";
  client->InstrumentOnline(meter);
  ASSERT_TRUE(all.Next("plant/A/status"));
  const auto unchanged = all.NextMessage();
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->first, "plant/A/status") << "unchanged, yet its configs came again";
  const auto renamed = all.NextMessage();
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->first, first);
  EXPECT_EQ(renamed->second, QString::fromStdString(DiscoveryConfigs(target, meter).front().payload));
}

// Without commands allowed a command message reaches no handler; with
// them the handler gets the serial number it was subscribed for (a topic
// level cannot hold "A/1") and the payload, cut to its bound, and the
// answer arrives; once the instrument is offline its commands go nowhere.
// Home Assistant's "online", published after a command, shows when the
// command would have been handled: the discovery it brings comes after.
TEST_F(ServeBrokerTest, CommandsReachTheHandlerOnlyWhenAllowedAndWhileTheInstrumentIsOnline) {
  Broker broker(folder.path(), port);
  ASSERT_TRUE(broker.Start());
  Subscriber all(broker, "#");
  ASSERT_TRUE(all.Listening(broker, "probe"));
  const DiscoveryTarget target{kDefaultDiscoveryPrefix, Options(broker.port()).target};
  const QString startTopic = "plant/A_1/command/start";
  const QString otherConfig = QString::fromStdString(DiscoveryConfigs(target, Meter("B")).front().topic);
  // A command for A/1, then Home Assistant's "online": the handler's calls
  // once B's discovery it brings is out.
  auto commandThenDiscovery = [&] {
    Publish(broker, startTopic, kPressPayload);
    Publish(broker, "homeassistant/status", "online");
    EXPECT_TRUE(all.Next(otherConfig));
    std::lock_guard lock(mutex);
    return commands.size();
  };
  {
    auto client = Client(Options(broker.port()));
    client->InstrumentOnline(Meter("A/1"));
    client->InstrumentOnline(Meter("B"));
    EXPECT_EQ(all.Next("plant/A_1/status"), "online");
    EXPECT_TRUE(all.Next(otherConfig));
    EXPECT_EQ(commandThenDiscovery(), 0u) << "a command was taken without commands allowed";
    client->Finish(kFinishTimeout);
    EXPECT_EQ(all.Next("plant/A_1/status"), "offline");
  }

  auto client = Client(Options(broker.port(), true));
  client->InstrumentOnline(Meter("A/1", "", true));
  client->InstrumentOnline(Meter("B", "", true));
  EXPECT_EQ(all.Next("plant/A_1/status"), "online");
  EXPECT_TRUE(all.Next(otherConfig));
  Publish(broker, startTopic, kPressPayload);
  std::vector<Command> handled = Commands(1);
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].serial, "A/1");
  EXPECT_EQ(handled[0].topic, startTopic.toStdString());
  EXPECT_EQ(handled[0].payload, kPressPayload);
  client->AnswerCommand("A/1", handled[0].topic, true, "started");
  EXPECT_EQ(all.Next("plant/A_1/command_result"),
            QString::fromStdString(CommandResultPayload(handled[0].topic, true, "started")));

  Publish(broker, startTopic, QString(1000, 'x'));
  handled = Commands(2);
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_EQ(handled[1].payload, std::string(kMaxCommandPayload + 1, 'x'));

  client->InstrumentOffline("A/1");
  EXPECT_EQ(all.Next("plant/A_1/status"), "offline");
  EXPECT_EQ(commandThenDiscovery(), 2u) << "a command for an instrument offline was taken";
  client->Finish(kFinishTimeout);
}

}  // namespace

// The session outlives the connection, but a command sent while the service
// is away is not kept for it: carried out on its return, perhaps hours
// later, it would start a batch nobody now wants. Nor is a retained one,
// which would come again at every start.
TEST_F(ServeBrokerTest, ACommandSentWhileTheServiceIsAwayOrRetainedIsNotCarriedOutOnItsReturn) {
  Broker broker(folder.path(), port);
  ASSERT_TRUE(broker.Start());
  Subscriber all(broker, "#");
  ASSERT_TRUE(all.Listening(broker, "probe"));
  const QString startTopic = "plant/A/command/start";
  {
    auto client = Client(Options(broker.port(), true));
    client->InstrumentOnline(Meter("A", "", true));
    EXPECT_EQ(all.Next("plant/A/status"), "online");
    client->Finish(kFinishTimeout);
    EXPECT_EQ(all.Next("plant/A/status"), "offline");
  }
  Publish(broker, startTopic, kPressPayload);
  EXPECT_TRUE(all.Next(startTopic));
  Publish(broker, startTopic, "retained", true);
  EXPECT_EQ(all.Next(startTopic), "retained");

  auto client = Client(Options(broker.port(), true));
  client->InstrumentOnline(Meter("A", "", true));
  EXPECT_EQ(all.Next("plant/A/status"), "online");
  // A command sent now is the first the handler sees.
  Publish(broker, startTopic, "now");
  std::vector<Command> handled = Commands(1);
  ASSERT_FALSE(handled.empty());
  EXPECT_EQ(handled.front().payload, "now") << "a command sent while the service was away was carried out";
  client->Finish(kFinishTimeout);
}
