// Instruments behind simulated relay units on loopback, through the real
// main window: found and named beside a USB instrument, chosen in the list
// and polled by the Run page like a USB one.

#include "protocol/codes.h"
#include "tests/app/app_fixture.h"
#include "tests/support/simulated_relays.h"

namespace {

class NetworkAppTest : public AppTest {
 protected:
  // Network access on, relay units greeted at 127.0.0.1; one relay unit per
  // serial number, waiting for the program's greeting.
  void StartRelays(std::initializer_list<std::string> serials) {
    ASSERT_TRUE(simulated.Start(".", serials));
  }
  void TearDown() override { simulated.Stop(); }
  int ListedAt(const std::string& serial) {
    for (size_t i = 0; i < Link().DeviceList.size(); ++i)
      if (Link().Names.SerialNumber(Link().DeviceList[i].NameIndex) == QString::fromStdString(serial).toStdU16String())
        return static_cast<int>(i);
    return -1;
  }

  SimulatedRelays simulated;
  std::vector<std::unique_ptr<sim::RelayUnit>>& relays = simulated.units;
};

// A relay unit on the plant network is usually there before the program
// starts: it connects at the first greeting, before the name table is read.
TEST_F(NetworkAppTest, AUnitThatConnectsAtOnceIsListedAndNamedBesideAUsbInstrument) {
  Plug("10000001");
  StartRelays({"20000002"});
  RunWindow([&] {
    ASSERT_TRUE(WaitFor([&] { return ListedAt("20000002") != -1 && ListedAt("10000001") != -1; }));
    EXPECT_EQ(Link().DeviceList[ListedAt("20000002")].IsNetwork, 1);
    EXPECT_EQ(Link().DeviceList[ListedAt("10000001")].IsNetwork, 0);
    EXPECT_NE(List()->findText("20000002"), -1);
    EXPECT_NE(List()->findText("10000001"), -1);
    window->CloseProgram();
  });
  EXPECT_TRUE(responder.messages.empty()) << QString::fromStdU16String(responder.messages.front()).toStdString();
  std::vector<std::u16string> saved = SavedNames();
  EXPECT_EQ(saved.size(), 2u);
}

TEST_F(NetworkAppTest, ANetworkInstrumentChosenInTheListIsPolledByTheRunPage) {
  Plug("10000001");
  StartRelays({"20000002"});
  RunWindow([&] {
    Activate();
    ASSERT_TRUE(WaitFor([&] { return ListedAt("20000002") != -1; }));
    if (Tab() != kConnectionTab) ClickTab(kConnectionTab);
    PickFromList("20000002");
    ClickTab(kRunTab);
    ASSERT_TRUE(WaitFor([&] { return Link().NetworkMode == 1; }));
    sim::RelayUnit& relay = *relays.front();
    const size_t from = relay.Log().Count();
    ASSERT_TRUE(WaitFor([&] { return ReceivedFrames(relay.Log(), from, "27").size() >= 3; }));
    EXPECT_EQ(Status(), QString::fromStdU16String(u"Connected to 20000002"));
    EXPECT_FALSE(window->tabHost.runPage.statusText.isEmpty());
    window->CloseProgram();
  });
  EXPECT_TRUE(responder.messages.empty());
}

// The Connection page keeps the units alive; one that goes away fails its
// keep-alive, its slot is freed and the list no longer offers it.
TEST_F(NetworkAppTest, AUnitThatGoesAwayIsDroppedFromTheListByTheConnectionPage) {
  Plug("10000001");
  StartRelays({"20000002", "20000003"});
  RunWindow([&] {
    ASSERT_TRUE(WaitFor([&] { return ListedAt("20000002") != -1 && ListedAt("20000003") != -1; }));
    if (Tab() != kConnectionTab) ClickTab(kConnectionTab);
    ASSERT_EQ(Link().UnitCount, 2);
    relays.front()->Stop();
    ASSERT_TRUE(WaitFor([&] { return ListedAt("20000002") == -1; }));
    EXPECT_NE(ListedAt("20000003"), -1);
    EXPECT_EQ(List()->findText("20000002"), -1);
    EXPECT_EQ(Link().UnitCount, 1);
    window->CloseProgram();
  });
}

}  // namespace
