// Instruments behind simulated relay units on loopback, through the real
// main window: found and named beside a USB instrument, chosen in the list
// and polled by the Run page like a USB one.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/port_registry.h"
#include "protocol/codes.h"
#include "tests/app/app_fixture.h"
#include "tests/support/simulated_relays.h"

namespace {

class NetworkAppTest : public AppTest {
 protected:
  // The program's first search is over well within this.
  static constexpr int kFirstSearchMs = 3000;

  // Network access on, relay units greeted at 127.0.0.1; one relay unit per
  // serial number, waiting for the program's greeting.
  void StartRelays(std::initializer_list<std::string> serials) {
    relays.Start(folder.path().toStdString(), serials);
  }
  // Once the instrument is listed, chooses it on the Connection page and
  // goes to the Run page; true when the program then talks to it through
  // its relay unit.
  bool ChooseAndRun(const std::string& serial) {
    Activate();
    if (!ListedOnArrival({serial})) return false;
    if (Tab() != kConnectionTab) ClickTab(kConnectionTab);
    PickFromList(QString::fromStdString(serial));
    ClickTab(kRunTab);
    return WaitFor([&] { return Link().NetworkMode == 1; });
  }
  // Waits until `listed` holds. A unit whose answer comes in just after the
  // program's first search, once it has connected the USB instrument and
  // gone to the Run page, is listed when the operator comes back to the
  // Connection page, as any arrival is: the test goes there then.
  bool ListedOnArrival(const std::function<bool()>& listed) {
    if (QTest::qWaitFor(listed, kFirstSearchMs)) return true;
    Activate();
    if (Tab() != kConnectionTab) ClickTab(kConnectionTab);
    return WaitFor(listed);
  }
  bool ListedOnArrival(std::initializer_list<std::string> serials) {
    std::vector<std::string> wanted(serials);
    return ListedOnArrival([this, wanted] {
      return std::all_of(wanted.begin(), wanted.end(), [this](const std::string& s) { return ListedAt(s) != -1; });
    });
  }
  int ListedAt(const std::string& serial) {
    for (size_t i = 0; i < Link().DeviceList.size(); ++i)
      if (Link().Names.SerialNumber(Link().DeviceList[i].NameIndex) == QString::fromStdString(serial).toStdU16String())
        return static_cast<int>(i);
    return -1;
  }

  SimulatedRelays relays;
};

// A relay unit on the plant network is usually there before the program
// starts: it connects at the first greeting, before the name table is read.
TEST_F(NetworkAppTest, AUnitThatConnectsAtOnceIsListedAndNamedBesideAUsbInstrument) {
  Plug("10000001");
  StartRelays({"20000002"});
  RunWindow([&] {
    ASSERT_TRUE(ListedOnArrival({"20000002", "10000001"}));
    EXPECT_EQ(Link().DeviceList[ListedAt("20000002")].IsNetwork, 1);
    EXPECT_EQ(Link().DeviceList[ListedAt("10000001")].IsNetwork, 0);
    EXPECT_NE(List()->findText("20000002"), -1);
    EXPECT_NE(List()->findText("10000001"), -1);
    window->CloseProgram();
  });
  EXPECT_TRUE(responder.messages.empty()) << QString::fromStdU16String(responder.messages.front()).toStdString();
  // The relay instrument was listed, not used: the name file does not keep it.
  EXPECT_EQ(SavedNames(), std::vector<std::u16string>{u"10000001"});
}

// A relay instrument goes into the name file when it is connected; the
// list and the current instrument follow its record there.
TEST_F(NetworkAppTest, ARelayInstrumentIsNamedInTheFileOnceConnected) {
  Plug("10000001");
  StartRelays({"20000002"});
  RunWindow([&] {
    ASSERT_TRUE(ListedOnArrival({"20000002"}));
    EXPECT_EQ(SavedNames(), std::vector<std::u16string>{u"10000001"});
    ASSERT_TRUE(ChooseAndRun("20000002"));
    EXPECT_EQ(SavedNames(), (std::vector<std::u16string>{u"10000001", u"20000002"}));
    EXPECT_EQ(Link().CurrentNameIndex, 1);
    EXPECT_EQ(Link().DeviceList[ListedAt("20000002")].NameIndex, 1);
    EXPECT_EQ(Status(), "Connected to 20000002");
    // A reload of the file keeps the session's indexes right.
    window->names.Load();
    EXPECT_EQ(Link().Names.SerialNumber(Link().CurrentNameIndex), u"20000002");
    window->CloseProgram();
  });
}

// A USB instrument and a relay peer that report one serial number are both
// listed, each with where it is; the operator is warned once, and the one
// chosen is the one connected.
TEST_F(NetworkAppTest, TwoInstrumentsWithOneSerialNumberAreToldApart) {
  Plug("10000001");
  StartRelays({"10000001"});
  RunWindow([&] {
    ASSERT_TRUE(ListedOnArrival([&] { return Link().DeviceList.size() == 2; }));
    const DeviceEntry usb = Link().DeviceList[0];
    ASSERT_EQ(usb.IsNetwork, 0);
    const QString usbItem = "10000001 (" + QString::fromStdString(PortName(usb.PortOrUnit)) + ")";
    const QString relayItem = "10000001 (unit 1, 127.0.0.1)";
    ASSERT_TRUE(WaitFor([&] { return List()->findText(relayItem) != -1 && !responder.messages.empty(); }));
    EXPECT_NE(List()->findText(usbItem), -1);
    ASSERT_EQ(responder.messages.size(), 1u);
    EXPECT_EQ(responder.messages[0], u"Two instruments report the serial number 10000001: " +
                                         QString::fromStdString(PortName(usb.PortOrUnit)).toStdU16String() +
                                         u" and unit 1 (127.0.0.1). Check which is which before you connect.");

    Activate();
    if (Tab() != kConnectionTab) ClickTab(kConnectionTab);
    PickFromList(relayItem);
    ClickTab(kRunTab);
    ASSERT_TRUE(WaitFor([&] { return Link().NetworkMode == 1; }));
    EXPECT_EQ(Link().CurrentUnit, 0);
    EXPECT_FALSE(Link().LinkOpen);
    EXPECT_EQ(Status(), "Connected to 10000001");

    ClickTab(kConnectionTab);
    PickFromList(usbItem);  // the list is searched again
    ClickTab(kRunTab);
    ASSERT_TRUE(WaitFor([&] { return Link().LinkOpen; }));
    EXPECT_EQ(Link().NetworkMode, 0);
    QTest::qWait(300);
    EXPECT_EQ(responder.messages.size(), 1u) << "warned once a run";
    window->CloseProgram();
  });
}

TEST_F(NetworkAppTest, ANetworkInstrumentChosenInTheListIsPolledByTheRunPage) {
  Plug("10000001");
  StartRelays({"20000002"});
  RunWindow([&] {
    ASSERT_TRUE(ChooseAndRun("20000002"));
    sim::RelayUnit& relay = relays.Unit(0);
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
    ASSERT_TRUE(ListedOnArrival({"20000002", "20000003"}));
    if (Tab() != kConnectionTab) ClickTab(kConnectionTab);
    ASSERT_EQ(Link().UnitCount, 2);
    relays.Unit(0).Stop();
    ASSERT_TRUE(WaitFor([&] { return ListedAt("20000002") == -1; }));
    EXPECT_NE(ListedAt("20000003"), -1);
    EXPECT_EQ(List()->findText("20000002"), -1);
    EXPECT_EQ(Link().UnitCount, 1);
    window->CloseProgram();
  });
}

// A relay unit whose connection ends while the Run page polls its
// instrument, and which calls back at the next greeting in a new slot. The
// Run page does not watch relay units: its polls fail, it keeps the last
// readings greyed and the status line says since when there was none. Going
// to the Connection page drops the dead unit, lists the one that called
// back and opens the list; choosing the instrument and going back polls it
// there.
TEST_F(NetworkAppTest, AUnitThatDropsUnderTheRunPageIsTakenBackThroughTheConnectionPage) {
  Plug("10000001");
  StartRelays({"20000002"});
  RunWindow([&] {
    ASSERT_TRUE(ChooseAndRun("20000002"));
    const int droppedSlot = Link().CurrentUnit;
    const size_t from = relays.Unit(0).Log().Count();
    ASSERT_TRUE(WaitFor([&] { return ReceivedFrames(relays.Unit(0).Log(), from, "27").size() >= 3; }));
    const QString shownStatus = window->tabHost.runPage.statusText;
    ASSERT_FALSE(shownStatus.isEmpty());

    sim::RelayUnit& back = relays.Replace(0);
    ASSERT_TRUE(WaitFor([&] { return back.Connections() == 1 && Link().NetFault; }));
    QTest::qWait(1000);  // ten poll periods
    EXPECT_EQ(Tab(), kRunTab);
    EXPECT_TRUE(Status().startsWith("No reading from 20000002 since ")) << Status().toStdString();
    EXPECT_EQ(window->tabHost.runPage.Text(kRunStatusEdit), shownStatus);
    EXPECT_FALSE(window->tabHost.runPage.IsControlEnabled(kRunStatusEdit));
    EXPECT_TRUE(ReceivedFrames(back.Log(), 0, "27").empty());

    ClickTab(kConnectionTab);
    ASSERT_TRUE(WaitFor([&] { return List()->view()->isVisible(); }));
    EXPECT_EQ(Status(), QString::fromStdU16String(u"Disconnected"));
    EXPECT_NE(List()->findText("10000001"), -1);
    EXPECT_NE(List()->findText("20000002"), -1);
    EXPECT_EQ(Link().Units[droppedSlot].Connected.load(), 0);
    EXPECT_EQ(Link().UnitCount, 1);
    ClickListEntry("20000002");
    ClickTab(kRunTab);
    ASSERT_TRUE(WaitFor([&] { return ReceivedFrames(back.Log(), 0, "27").size() >= 3; }));
    EXPECT_EQ(Status(), QString::fromStdU16String(u"Connected to 20000002"));
    EXPECT_TRUE(window->tabHost.runPage.IsControlEnabled(kRunStatusEdit));
    EXPECT_NE(Link().CurrentUnit, droppedSlot);
    window->CloseProgram();
  });
  EXPECT_TRUE(responder.messages.empty());
}

// A relay instrument is current and the Connection page shown when its
// unit comes back in a new connection: the page rescans for the arrival and
// for the dead connection, and its timer keeps running, so the units go on
// being kept alive, one slot a tick.
TEST_F(NetworkAppTest, AfterAnArrivalTheConnectionPageGoesOnKeepingTheUnitsAlive) {
  StartRelays({"20000002"});
  RunWindow([&] {
    ASSERT_TRUE(ChooseAndRun("20000002"));
    ClickTab(kConnectionTab);
    sim::RelayUnit& back = relays.Replace(0);
    // The old connection fails its keep-alive once the slots' turn comes
    // round (32 ticks at most); the new one is listed.
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return back.Connections() == 1 && Link().UnitCount == 1 && ListedAt("20000002") != -1 && !Link().Scanning &&
             !Link().NetFault && !Link().NewUnit;
    }, 15000));
    ASSERT_EQ(Link().NetworkMode, 1);
    ASSERT_EQ(Tab(), kConnectionTab);
    const int from = Link().KeepAliveUnit;
    QTest::qWait(1000);  // five ticks
    EXPECT_GE((Link().KeepAliveUnit - from + kUnitSlots) % kUnitSlots, 3);
    window->CloseProgram();
  });
}

}  // namespace
