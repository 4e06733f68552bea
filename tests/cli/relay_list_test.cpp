// kessor-cli with network access on: instruments behind simulated relay
// units on loopback are listed beside USB ones and chosen like them.

#include <QJsonArray>
#include <arpa/inet.h>
#include <fstream>
#include <QJsonDocument>
#include <QJsonObject>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "sim/net_port.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/simulated_relays.h"

namespace {

// Relay units call back at the first greeting on loopback; a second is
// plenty and keeps each run short.
const QString kWait = "1";

class RelayCliTest : public CliTest {
 protected:
  // Network access on, relay units greeted at 127.0.0.1 (the fixed-address
  // network), one unit per serial number.
  void StartRelays(std::initializer_list<std::string> serials) {
    simulated.Start(folder.path().toStdString(), serials);
  }

  // The parameter lines of a backup file, without its stamp lines.
  QStringList ParameterLines(const QString& name) {
    QStringList lines = FileLines(name);
    lines.removeIf([](const QString& line) { return line.startsWith('#'); });
    return lines;
  }

  SimulatedRelays simulated;
};

TEST_F(RelayCliTest, ListShowsUsbAndRelayInstrumentsAsTextAndJson) {
  Plug("10000001");
  StartRelays({"20000002"});

  Outcome text = Cli({"list", "--wait", kWait});
  ASSERT_EQ(text.status, 0) << text.err.toStdString();
  EXPECT_TRUE(text.err.isEmpty()) << text.err.toStdString();
  QStringList lines = text.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << text.out.toStdString();
  EXPECT_TRUE(lines[0].startsWith("COM")) << lines[0].toStdString();
  EXPECT_EQ(lines[0].section('\t', 2), "10000001\t10000001");
  // The relay's slot from 1 and the address it called from.
  EXPECT_EQ(lines[1], "unit 1\t127.0.0.1\t20000002\t20000002");

  Outcome json = Cli({"list", "--json", "--wait", kWait});
  ASSERT_EQ(json.status, 0) << json.err.toStdString();
  QJsonArray list = QJsonDocument::fromJson(json.out.toUtf8()).array();
  ASSERT_EQ(list.size(), 2) << json.out.toStdString();
  EXPECT_FALSE(list[0].toObject()["relay"].toBool());
  EXPECT_EQ(list[1].toObject()["serial"].toString(), "20000002");
  EXPECT_EQ(list[1].toObject()["port"].toString(), "unit 1");
  EXPECT_TRUE(list[1].toObject()["relay"].toBool());
}

// Named by serial number, an instrument behind a relay unit gives the same
// backup as a USB one with the same settings.
TEST_F(RelayCliTest, BackupThroughARelayUnitMatchesOneOverUsb) {
  Plug("10000001");
  StartRelays({"20000002"});

  Outcome relay = Cli({"backup", "20000002", "-o", "relay.txt", "--wait", kWait});
  ASSERT_EQ(relay.status, 0) << relay.err.toStdString();
  Outcome usb = Cli({"backup", "10000001", "-o", "usb.txt", "--wait", "0"});
  ASSERT_EQ(usb.status, 0) << usb.err.toStdString();

  QStringList relayLines = ParameterLines("relay.txt");
  EXPECT_FALSE(relayLines.isEmpty());
  EXPECT_EQ(relayLines, ParameterLines("usb.txt"));
  EXPECT_GE(simulated.Unit(0).Connections(), 1u);
}

// An instrument and a relay unit's peer report one serial number: named by
// it, neither is chosen; list shows both with where they are and warns;
// each port still names its own.
TEST_F(RelayCliTest, TwoInstrumentsWithOneSerialNumberAreNamedByPort) {
  Plug("10000001");
  StartRelays({"10000001"});

  Outcome list = Cli({"list", "--wait", kWait});
  ASSERT_EQ(list.status, 0) << list.err.toStdString();
  QStringList lines = list.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << list.out.toStdString();
  const QString port = lines[0].section('\t', 0, 0);
  EXPECT_TRUE(port.startsWith("COM")) << lines[0].toStdString();
  EXPECT_EQ(lines[1], "unit 1\t127.0.0.1\t10000001\t10000001");
  const QString said = "two instruments report 10000001: " + port + " and unit 1 (127.0.0.1); name one by its port";
  ExpectOneErrorLine(list);
  EXPECT_TRUE(list.err.contains(said)) << list.err.toStdString();

  Outcome bySerial = Cli({"watch", "10000001", "--count", "1", "--wait", kWait});
  EXPECT_EQ(bySerial.status, 1) << bySerial.out.toStdString();
  ExpectOneErrorLine(bySerial);
  EXPECT_TRUE(bySerial.err.contains(said)) << bySerial.err.toStdString();
  EXPECT_TRUE(bySerial.out.isEmpty()) << bySerial.out.toStdString();

  for (const QString& name : {port, QString("unit 1")}) {
    Outcome byPort = Cli({"watch", name, "--count", "1", "--interval", "20", "--wait", kWait});
    EXPECT_EQ(byPort.status, 0) << name.toStdString() << ": " << byPort.err.toStdString();
    EXPECT_TRUE(kCsvLine.match(byPort.out.section('\n', 1, 1)).hasMatch()) << byPort.out.toStdString();
  }
}

// Peers on the network cannot fill the name file: a relay instrument that
// is only listed leaves no record; one a command connects to does. The
// records are listed and forgotten by serial number.
TEST_F(RelayCliTest, RelayInstrumentsAreNamedInTheFileOnlyOnceUsedAndCanBeForgotten) {
  Plug("10000001");
  StartRelays({"20000002"});

  Outcome list = Cli({"list", "--wait", kWait});
  ASSERT_EQ(list.status, 0) << list.err.toStdString();
  ASSERT_EQ(list.out.count('\n'), 2) << list.out.toStdString();
  Outcome names = Cli({"names"});
  ASSERT_EQ(names.status, 0) << names.err.toStdString();
  EXPECT_EQ(names.out, "10000001\t10000001\n");

  ASSERT_EQ(Cli({"backup", "20000002", "-o", "relay.txt", "--wait", kWait}).status, 0);
  EXPECT_EQ(Cli({"names"}).out, "10000001\t10000001\n20000002\t20000002\n");

  Outcome forget = Cli({"names", "--forget", "10000001"});
  EXPECT_EQ(forget.status, 0) << forget.err.toStdString();
  EXPECT_TRUE(forget.out.isEmpty() && forget.err.isEmpty()) << forget.err.toStdString();
  EXPECT_EQ(Cli({"names"}).out, "20000002\t20000002\n");

  Outcome again = Cli({"names", "--forget", "10000001"});
  EXPECT_EQ(again.status, 2);
  ExpectOneErrorLine(again);
  EXPECT_TRUE(again.err.contains("10000001")) << again.err.toStdString();
  EXPECT_EQ(Cli({"list", "--forget", "20000002"}).status, 2) << "--forget belongs to names";
}

// Without a listening network worker nobody can call back: list says so on
// standard error and still lists the USB instruments.
TEST_F(RelayCliTest, ListWithTheRelayPortTakenTellsWhereToLook) {
  Plug("10000001");
  StartRelays({"20000002"});
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(sim::ToolPort(simulated.Unit(0).NetPort()));
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  ASSERT_EQ(::listen(taken, 1), 0);

  Outcome outcome = Cli({"list", "--wait", kWait});
  ::close(taken);
  EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
  EXPECT_EQ(outcome.out.count('\n'), 1) << outcome.out.toStdString();
  ExpectOneErrorLine(outcome);
  EXPECT_TRUE(outcome.err.contains("kessor-cli doctor")) << outcome.err.toStdString();
}

TEST_F(RelayCliTest, WaitTakesSecondsFromZeroToAMinute) {
  for (const char* bad : {"soon", "-1", "61", "1,5"}) {
    Outcome outcome = Cli({"list", "--wait", bad});
    EXPECT_EQ(outcome.status, 2) << bad;
    ExpectOneErrorLine(outcome);
  }
  Plug("10000001");
  Outcome fraction = Cli({"list", "--wait", "0.2"});
  EXPECT_EQ(fraction.status, 0) << fraction.err.toStdString();
}

// A peer from an address the relay access does not let in is closed, and
// kessor-cli says so once for the address, however often it comes.
TEST_F(CliTest, ARefusedRelayConnectionIsOneLineOnStandardError) {
  Plug("10000001");  // something to list, so nothing else goes to stderr
  const uint16_t netPort = sim::FreeNetPort();
  std::ofstream((folder.path() + "/WifiSettings.txt").toStdString(), std::ios::binary)
      << "1110\r\nplant\r\n\r\n" << netPort << "\r\n127.0.0.1\r\n\r\n\r\n";
  std::ofstream((folder.path() + "/RelayAccess.txt").toStdString(), std::ios::binary)
      << "own-subnets no\nallow 127.0.0.1\n";
  QProcess process;
  Start(process, {"list", "--wait", "2"});
  sockaddr_in tool{};
  tool.sin_family = AF_INET;
  tool.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  tool.sin_port = htons(static_cast<uint16_t>(netPort + 1));
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7F000002);  // 127.0.0.2
  int made = 0;
  for (int attempt = 0; attempt < 100 && made < 2; ++attempt) {
    int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    ::bind(peer, reinterpret_cast<sockaddr*>(&from), sizeof from);
    if (::connect(peer, reinterpret_cast<sockaddr*>(&tool), sizeof tool) == 0) {
      ++made;
    } else {
      ::usleep(50000);  // the program is still starting its listener
    }
    ::close(peer);
  }
  ASSERT_EQ(made, 2);
  ASSERT_TRUE(process.waitForFinished(kProgramTimeoutMs));
  const QStringList lines = QString::fromUtf8(process.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].startsWith("kessor-cli: relay connection from 127.0.0.2 refused")) << lines[0].toStdString();
}

// The program's greetings to relay units on loopback, counted as they are
// heard: the program greets once a second while it runs, the first at once.
// A relay unit given here calls back from the second greeting on, so only a
// program that waits for relay units finds it.
class GreetingCount {
 public:
  GreetingCount(const QString& folder, sim::RelayUnit* lateUnit = nullptr)
      : netPort_(lateUnit ? lateUnit->NetPort() : sim::FreeNetPort()),
        listener_(netPort_, "127.0.0.1", [this, lateUnit](const in_addr& tool) {
          std::lock_guard lock(mutex_);
          if (++heard_ >= 2 && lateUnit) lateUnit->Greeted(tool);
          changed_.notify_all();
        }) {
    std::ofstream((folder + "/WifiSettings.txt").toStdString(), std::ios::binary)
        << "1110\r\nplant\r\n\r\n" << netPort_ << "\r\n127.0.0.1\r\n\r\n\r\n";
  }

  // The greetings heard, once the first has come (or a second has passed).
  int Heard() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(1), [this] { return heard_ > 0; });
    return heard_;
  }

 private:
  const uint16_t netPort_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int heard_ = 0;
  sim::GreetingListener listener_;  // last: it calls back into the members above
};

// With network access on, an instrument named that is on a USB port is
// taken at once: the program ends before its second greeting, or its third
// on a slow machine, where the relay wait of 3 s would let it make three.
TEST_F(CliTest, AUsbInstrumentIsTakenWithoutWaitingForRelayUnits) {
  Plug("10000001");
  GreetingCount greetings(folder.path());

  Outcome watch = Cli({"watch", "--count", "1", "10000001"});
  ASSERT_EQ(watch.status, 0) << watch.err.toStdString();
  EXPECT_TRUE(kCsvLine.match(watch.out.section('\n', 1, 1)).hasMatch()) << watch.out.toStdString();
  const int heard = greetings.Heard();
  EXPECT_GE(heard, 1) << "network access was on";
  EXPECT_LT(heard, 3) << "the program waited for relay units";
}

// A name no USB port answers to is waited for: the relay unit behind it
// calls back a second after the program started.
TEST_F(CliTest, AnInstrumentOnNoUsbPortIsWaitedFor) {
  Plug("10000001");
  sim::InstrumentConfig config;
  config.serial_number = "20000002";
  sim::RelayOptions options;
  options.net_port = sim::FreeNetPort();
  sim::RelayUnit late(config, options);
  GreetingCount greetings(folder.path(), &late);

  Outcome watch = Cli({"watch", "--count", "1", "20000002"});
  EXPECT_EQ(watch.status, 0) << watch.err.toStdString();
  EXPECT_TRUE(kCsvLine.match(watch.out.section('\n', 1, 1)).hasMatch()) << watch.out.toStdString();
  EXPECT_EQ(late.Connections(), 1u);
}

}  // namespace
