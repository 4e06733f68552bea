// The real main window with hostile peers on its relay port, beside
// simulated relay units and USB instruments: what the operator sees in the
// instrument list and what lands in the name file. The peers come from
// other loopback addresses (127.0.0.2 on), so these tests need a host whose
// loopback interface takes them.
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <fstream>
#include <future>
#include <memory>
#include <optional>

#include "store/name_table.h"
#include "tests/app/app_fixture.h"
#include "tests/support/hostile_peers.h"
#include "tests/support/simulated_relays.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A relay unit identified among hostile peers is listed within this time of
// its connection: a peer that never answers holds nobody up for longer than
// the listener's two seconds of patience.
constexpr int kListedWithinMs = 3000;

// Four peers from each address, so that the listener's limit of pending
// connections per address does not thin them out.
std::vector<std::string> PeerAddresses(int count) {
  std::vector<std::string> addresses;
  for (int i = 0; i < count; ++i) addresses.push_back("127.0.0." + std::to_string(2 + i));
  return addresses;
}

hostile::PeerOptions Peers(hostile::PeerKind kind, int count, std::vector<std::string> sources,
                           std::vector<std::string> serials = {}) {
  hostile::PeerOptions options;
  options.kind = kind;
  options.count = count;
  options.sources = std::move(sources);
  if (!serials.empty()) options.serials = std::move(serials);
  return options;
}

class HostileNetworkTest : public AppTest {
 protected:
  static constexpr int kPeerAddresses = 10;

  void SetUp() override {
    for (const std::string& address : PeerAddresses(kPeerAddresses))
      if (!hostile::CanBindAddress(address))
        GTEST_SKIP() << "this machine does not let a socket bind " << address
                     << "; the hostile peers need loopback addresses beside 127.0.0.1";
  }

  // Network access on, relay units greeted at 127.0.0.1; units join later with relays.Add.
  void StartNetwork() { relays.Start(folder.path().toStdString(), {}); }
  void WriteRelayAccess(const std::string& text) {
    std::ofstream(std::filesystem::path(folder.path().toStdString()) / "RelayAccess.txt", std::ios::binary) << text;
  }

  // Peers aimed at the program's relay port; call once it listens.
  hostile::HostilePeers& StartPeers(hostile::PeerOptions options) {
    peers.push_back(std::make_unique<hostile::HostilePeers>(std::move(options)));
    peers.back()->Target("127.0.0.1", static_cast<std::uint16_t>(Link().ListenPort));
    return *peers.back();
  }
  // Runs the window with `body` and closes it after, also when an assertion
  // of the body gave up.
  void RunProgram(const std::function<void()>& body) {
    RunWindow([&] {
      body();
      window->CloseProgram();
    });
  }
  bool Listening() { return WaitFor([&] { return Link().ListenPort != 0; }); }
  // Waits, letting the program run, for the peers' counters.
  bool WaitForPeers(hostile::HostilePeers& p, std::function<bool(const hostile::PeerCounters&)> condition,
                    int ms = 20000) {
    return QTest::qWaitFor([&] { return condition(p.Counters()); }, ms);
  }

  std::vector<int> Entries(const std::string& serial) {
    std::vector<int> entries;
    for (size_t i = 0; i < Link().DeviceList.size(); ++i)
      if (Link().Names.SerialNumber(Link().DeviceList[i].NameIndex) == QString::fromStdString(serial).toStdU16String())
        entries.push_back(static_cast<int>(i));
    return entries;
  }
  bool Listed(const std::string& serial) {
    return !Entries(serial).empty() &&
           List()->findText(QString::fromStdString(serial), Qt::MatchStartsWith) != -1;
  }
  std::vector<QString> ListTexts() {
    std::vector<QString> texts;
    for (int i = 0; i < List()->count(); ++i) texts.push_back(List()->itemText(i));
    return texts;
  }

  SimulatedRelays relays;
  std::vector<std::unique_ptr<hostile::HostilePeers>> peers;
};

std::string Describe(const hostile::PeerCounters& c) {
  return "peers: " + std::to_string(c.connects) + " connects, " + std::to_string(c.closes_by_tool) +
         " closed by the program, " + std::to_string(c.open) + " open, " + std::to_string(c.bytes_received) +
         " bytes received, " + std::to_string(c.serial_answers) + " serial numbers given";
}

// Forty peers that connect and say nothing hold neither a slot nor the
// window: a relay unit that calls back among them is listed as promptly as
// a lone one, and none of them is.
TEST_F(HostileNetworkTest, AUnitAmongFortySilentPeersIsListedWithinThreeSeconds) {
  StartNetwork();
  RunProgram([&] {
    ASSERT_TRUE(Listening());
    hostile::HostilePeers& silent = StartPeers(Peers(hostile::PeerKind::kSilent, 40, PeerAddresses(kPeerAddresses)));
    ASSERT_TRUE(WaitForPeers(silent, [](const hostile::PeerCounters& c) { return c.connects >= 40; }))
        << Describe(silent.Counters());

    // The unit's connection is timed on a thread of its own: the window's
    // thread sees the list only when it is free to, which is the point.
    sim::RelayUnit& unit = relays.Add("20000002");
    std::future<std::optional<Clock::time_point>> connected = std::async(std::launch::async, [&unit] {
      return unit.WaitConnections(1, std::chrono::seconds(20)) ? std::optional(Clock::now()) : std::nullopt;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return Listed("20000002"); }, 20000)) << Describe(silent.Counters());
    const Clock::time_point listed = Clock::now();
    const std::optional<Clock::time_point> connectedAt = connected.get();
    ASSERT_TRUE(connectedAt);
    EXPECT_LE(std::chrono::duration_cast<milliseconds>(listed - *connectedAt).count(), kListedWithinMs)
        << Describe(silent.Counters());
    EXPECT_EQ(Link().DeviceList.size(), 1u);
    // Not kept waiting either: each one is closed once its time to answer is up.
    EXPECT_TRUE(WaitForPeers(silent, [](const hostile::PeerCounters& c) { return c.closes_by_tool >= 40; }, 10000))
        << Describe(silent.Counters());
  });
}

// With the own subnets switched off and only 127.0.0.1 allowed, impostors
// from 127.0.0.2 are closed as they come: never asked, never listed, while
// the unit from the allowed address is.
TEST_F(HostileNetworkTest, AnAddressNotAllowedNeverAppearsInTheList) {
  StartNetwork();
  WriteRelayAccess("own-subnets no\nallow 127.0.0.1\n");
  const std::vector<std::string> serials = {"30000001", "30000002", "30000003", "30000004"};
  RunProgram([&] {
    ASSERT_TRUE(Listening());
    hostile::HostilePeers& impostors =
        StartPeers(Peers(hostile::PeerKind::kImpostor, 4, {"127.0.0.2"}, serials));
    relays.Add("20000002");
    const auto anyImpostorListed = [&] {
      for (const std::string& serial : serials)
        if (!Entries(serial).empty() || List()->findText(QString::fromStdString(serial), Qt::MatchStartsWith) != -1)
          return true;
      return false;
    };
    // Until the impostors have come back many times and the unit is listed,
    // and for a while after, no impostor is ever listed.
    const bool settled = QTest::qWaitFor(
        [&] { return anyImpostorListed() || (Listed("20000002") && impostors.Counters().closes_by_tool >= 20); },
        20000);
    EXPECT_FALSE(anyImpostorListed());
    ASSERT_TRUE(settled) << Describe(impostors.Counters());
    EXPECT_TRUE(Listed("20000002"));
    EXPECT_FALSE(QTest::qWaitFor(anyImpostorListed, 2000));
    const hostile::PeerCounters c = impostors.Counters();
    EXPECT_GE(c.closes_by_tool, 20u) << Describe(c);
    EXPECT_EQ(c.bytes_received, 0u) << Describe(c);
    EXPECT_EQ(c.serial_answers, 0u) << Describe(c);
  });
}

// An impostor that gives the serial number of a USB instrument: both are
// listed, each with where it is, and the operator is told once, not at
// every search.
TEST_F(HostileNetworkTest, ADuplicateSerialNumberIsListedTwiceWithWhereEachOneIsAndToldOnce) {
  Plug("10000001");
  StartNetwork();
  RunProgram([&] {
    ASSERT_TRUE(Listening());
    if (Tab() != kConnectionTab) ClickTab(kConnectionTab);
    hostile::HostilePeers& impostor =
        StartPeers(Peers(hostile::PeerKind::kImpostor, 1, {"127.0.0.2"}, {"10000001"}));
    ASSERT_TRUE(WaitFor([&] { return Entries("10000001").size() == 2; })) << Describe(impostor.Counters());
    const std::vector<int> entries = Entries("10000001");
    EXPECT_NE(Link().DeviceList[entries[0]].IsNetwork, Link().DeviceList[entries[1]].IsNetwork);

    const QRegularExpression usb(R"(^10000001 \(COM\d+\)$)");
    const QRegularExpression network(R"(^10000001 \(unit \d+, 127\.0\.0\.2\)$)");
    ASSERT_TRUE(WaitFor([&] {
      const std::vector<QString> texts = ListTexts();
      return std::count_if(texts.begin(), texts.end(), [&](const QString& t) { return usb.match(t).hasMatch(); }) == 1 &&
             std::count_if(texts.begin(), texts.end(), [&](const QString& t) { return network.match(t).hasMatch(); }) == 1;
    })) << List()->itemText(0).toStdString() << " | " << List()->itemText(1).toStdString();

    ASSERT_TRUE(WaitFor([&] { return !responder.messages.empty(); }));
    // Two more searches, as opening the list starts one.
    for (int i = 0; i < 2; ++i) {
      ShowDropDown();
      QTest::qWait(500);
      List()->hidePopup();
    }
    QTest::qWait(1000);
    ASSERT_EQ(responder.messages.size(), 1u);
    EXPECT_NE(QString::fromStdU16String(responder.messages[0]).indexOf("10000001"), -1)
        << QString::fromStdU16String(responder.messages[0]).toStdString();
  });
}

// Twenty impostors, each with a serial number of its own, come, are asked,
// and go again, over and over. None of them reaches the name file: only the
// operator's choice of an instrument or a new name for it writes there.
TEST_F(HostileNetworkTest, PeersThatComeAndGoNeverFillTheNameFile) {
  {
    NameTable known{};
    LoadNameTable(known);  // creates the file
    StoreNameText(known.records[0].serial, u"10000001");
    StoreNameText(known.records[0].friendly, u"10000001");
    known.count = 1;
    ASSERT_TRUE(SaveNameTable(known));
  }
  const qint64 sizeBefore = QFile(kNameFile).size();
  std::vector<std::string> serials;
  for (int i = 1; i <= 20; ++i) serials.push_back(std::to_string(31000000 + i));

  Plug("10000001");
  StartNetwork();
  RunProgram([&] {
    ASSERT_TRUE(Listening());
    if (Tab() != kConnectionTab) ClickTab(kConnectionTab);
    hostile::PeerOptions comeAndGo = Peers(hostile::PeerKind::kImpostor, 20, PeerAddresses(5), serials);
    comeAndGo.hold = milliseconds(500);
    comeAndGo.pause = milliseconds(200);
    hostile::HostilePeers& impostors = StartPeers(comeAndGo);
    // Each one came back at least once on average, and was asked: they were
    // identified, not just turned away.
    ASSERT_TRUE(WaitForPeers(
        impostors, [](const hostile::PeerCounters& c) { return c.connects >= 40 && c.serial_answers >= 40; }, 30000))
        << Describe(impostors.Counters());
  });

  EXPECT_EQ(QFile(kNameFile).size(), sizeBefore);
  EXPECT_EQ(SavedNames(), std::vector<std::u16string>{u"10000001"});
}

}  // namespace
