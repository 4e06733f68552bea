// The instrument scan over simulated instruments registered in a private
// simulated-port folder, and over scripted relay units.
#include "link/scan.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <QSerialPortInfo>
#include <algorithm>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "platform/port_registry.h"
#include "platform/serial_port.h"
#include "platform/usb_ports.h"
#include "sim/pty_instrument.h"
#include "tests/platform/private_runtime.h"
#include "tests/support/link_fixture.h"
#include "tests/support/memory_names.h"
#include "tests/support/received_frames.h"
#include "tests/support/relay_pair.h"
#include "tests/support/scripted_unit.h"

static void PrintTo(const DeviceEntry& e, std::ostream* os) {
  *os << "{" << e.IsNetwork << ", " << e.NameIndex << ", " << e.PortOrUnit << "}";
}

namespace {

std::u16string Wide(std::string_view text) {
  std::u16string wide;
  for (unsigned char c : text) wide.push_back(c);
  return wide;
}

class ScanTest : public LinkTest {
 protected:
  void SetUp() override {
    for (const auto& info : QSerialPortInfo::availablePorts()) {
      if (info.hasVendorIdentifier()) GTEST_SKIP() << "real USB serial ports attached; a scan would open them";
    }
  }

  // A simulated instrument registered in this test's folder; returns its
  // port number.
  int AddInstrument(sim::InstrumentConfig config = {}) {
    sim::PtyOptions options;
    options.ports_dir = SimulatedPortsFolder();
    instruments_.push_back(std::make_unique<sim::PtyInstrument>(std::move(config), options));
    return PortNumberFor(instruments_.back()->LinkPath().string());
  }
  sim::PtyInstrument& instrument(size_t i) { return *instruments_.at(i); }

  // Serial-number queries the instrument received.
  size_t Queries(size_t i) {
    auto lines = instrument(i).Log().Lines();
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find(" rx 24 0D") != std::string::npos; });
  }

  // The frames instrument i received from its log line `from` on.
  std::vector<std::string> Frames(size_t i, size_t from = 0) { return ReceivedFrames(instrument(i).Log(), from); }
  void RemoveInstruments() { instruments_.clear(); }

  PrivateRuntime runtime;

 private:
  std::vector<std::unique_ptr<sim::PtyInstrument>> instruments_;
};

TEST_F(ScanTest, NothingAttachedIsASuccessfulEmptyScan) {
  link().DeviceList.push_back({0, 0, 1});  // from an earlier scan
  EXPECT_TRUE(ScanInstruments(link()));
  EXPECT_TRUE(link().DeviceList.empty());
  EXPECT_TRUE(names.serials.empty());
  EXPECT_EQ(FindDeviceBySerial(link(), u"10000001"), -1);
}

TEST_F(ScanTest, InstrumentIsListedByPortAndItsSerialNumberNamed) {
  sim::InstrumentConfig config;
  config.serial_number = "K1234567";
  int port = AddInstrument(config);
  // The current instrument is behind a relay unit and a serial port is open:
  // the scan still asks over the serial port, and leaves it closed.
  ASSERT_EQ(OpenPort(link(), port), port);
  link().NetworkMode = 1;

  EXPECT_TRUE(ScanInstruments(link()));
  EXPECT_EQ(link().DeviceList, (std::vector<DeviceEntry>{{0, 0, port}}));
  EXPECT_EQ(names.serials, std::vector<std::u16string>{u"K1234567"});
  EXPECT_EQ(names.friendly, std::vector<std::u16string>{u"K1234567"});
  EXPECT_EQ(FindDeviceBySerial(link(), u"K1234567"), 0);
  EXPECT_EQ(FindDeviceBySerial(link(), u"k1234567"), -1);
  EXPECT_FALSE(link().LinkOpen);
  EXPECT_EQ(link().NetworkMode, 1);
  EXPECT_EQ(Queries(0), 1u);
  EXPECT_TRUE(responder.messages.empty());
}

TEST_F(ScanTest, TwoPortsWithOneSerialNumberShareTheirNameRecord) {
  sim::InstrumentConfig other;
  other.serial_number = "20000002";
  int p1 = AddInstrument();
  int p2 = AddInstrument(other);
  int p3 = AddInstrument();
  // The list walks links in name order: the order of creation here.
  ASSERT_LT(instrument(0).LinkPath(), instrument(1).LinkPath());
  ASSERT_LT(instrument(1).LinkPath(), instrument(2).LinkPath());

  EXPECT_TRUE(ScanInstruments(link()));
  EXPECT_EQ(link().DeviceList, (std::vector<DeviceEntry>{{0, 0, p1}, {0, 1, p2}, {0, 0, p3}}));
  EXPECT_EQ(names.serials.size(), 2u);
  EXPECT_EQ(FindDeviceBySerial(link(), u"10000001"), 0);
  EXPECT_EQ(FindDeviceBySerial(link(), u"20000002"), 1);
  EXPECT_EQ(FindDevicesBySerial(link(), u"10000001"), (std::vector<int>{0, 2}));
  EXPECT_EQ(FindDevicesBySerial(link(), u"20000002"), (std::vector<int>{1}));
  EXPECT_TRUE(FindDevicesBySerial(link(), u"1000000").empty());
  EXPECT_EQ(DeviceWhere(link(), link().DeviceList[2]), "COM" + std::to_string(p3));
}

TEST_F(ScanTest, InstrumentsThatGiveNoSerialNumberAreLeftOut) {
  sim::InstrumentConfig wrongLead;
  wrongLead.faults.wrong_first_byte = true;
  AddInstrument(wrongLead);
  int good = AddInstrument();

  EXPECT_TRUE(ScanInstruments(link()));
  EXPECT_EQ(link().DeviceList, (std::vector<DeviceEntry>{{0, 0, good}}));
  EXPECT_EQ(Queries(0), 12u);  // three calls of four attempts
}

// A port held by another program is left out without a box per attempt;
// the scan names it and the reason to its caller and goes on.
TEST_F(ScanTest, PortHeldByAnotherProgramIsListedForTheCallerAndTheOthersScanned) {
  int held = AddInstrument();
  int free = AddInstrument();
  SerialPort otherProgram;
  ASSERT_TRUE(otherProgram.Open(QString::fromStdString(instrument(0).DevicePath())));

  std::vector<UnopenedPort> unopened;
  EXPECT_TRUE(ScanInstruments(link(), &unopened));
  EXPECT_EQ(link().DeviceList, (std::vector<DeviceEntry>{{0, 0, free}}));
  EXPECT_TRUE(responder.messages.empty());
  ASSERT_EQ(unopened.size(), 1u);
  EXPECT_EQ(unopened[0].port, held);
  EXPECT_EQ(unopened[0].systemPath, SystemPortFor(held));
  EXPECT_EQ(unopened[0].reason, OpenError::InUse);
}

TEST_F(ScanTest, FullNameTableLeavesTheInstrumentOut) {
  MemoryNames full(0);
  InstrumentLink session(full);
  AddInstrument();
  EXPECT_TRUE(ScanInstruments(session));
  EXPECT_TRUE(session.DeviceList.empty());
}

sim::InstrumentConfig Silent() {
  sim::InstrumentConfig config;
  config.faults.no_reply = true;
  return config;
}

sim::InstrumentConfig Numbered(const std::string& serial, sim::Faults faults = {}) {
  sim::InstrumentConfig config;
  config.serial_number = serial;
  config.faults = faults;
  return config;
}

// Asked side by side, the ports give what asking them one after another
// gives: the same list, the same name records, the same frames on each port.
TEST_F(ScanTest, SideBySideScanEqualsTheOneByOneScan) {
  int first = AddInstrument(Numbered("20000002"));
  AddInstrument(Silent());
  int third = AddInstrument(Numbered("10000001"));

  struct Outcome {
    std::vector<DeviceEntry> devices;
    std::vector<std::u16string> serials;
    std::vector<std::vector<std::string>> frames;
  };
  auto scan = [&](ProbeOrder order) {
    names.serials.clear();
    names.friendly.clear();
    std::vector<size_t> from;
    for (size_t i = 0; i < 3; ++i) from.push_back(instrument(i).Log().Lines().size());
    EXPECT_TRUE(ScanInstruments(link(), nullptr, order));
    Outcome outcome{link().DeviceList, names.serials, {}};
    for (size_t i = 0; i < 3; ++i) outcome.frames.push_back(Frames(i, from[i]));
    return outcome;
  };
  Outcome oneByOne = scan(ProbeOrder::OneAfterAnother);
  Outcome sideBySide = scan(ProbeOrder::SideBySide);

  EXPECT_EQ(oneByOne.devices, (std::vector<DeviceEntry>{{0, 0, first}, {0, 1, third}}));
  EXPECT_EQ(oneByOne.serials, (std::vector<std::u16string>{u"20000002", u"10000001"}));
  EXPECT_EQ(oneByOne.frames[1], std::vector<std::string>(60, "24 0D"));  // 3 questions x 4 attempts x 5 transfers
  EXPECT_EQ(sideBySide.devices, oneByOne.devices);
  EXPECT_EQ(sideBySide.serials, oneByOne.serials);
  EXPECT_EQ(sideBySide.frames, oneByOne.frames);
  EXPECT_EQ(link().BusyLong, 0);
  EXPECT_EQ(link().OperationDepth, 0);
  EXPECT_FALSE(link().Scanning);
}

// Ports whose answers come in another order than the list's are still
// taken in the list's order.
TEST_F(ScanTest, AnswersAreTakenInThePortListsOrderWhateverOrderTheyComeIn) {
  sim::Faults late;  // answers 15 ms after the question
  late.reply_delay = std::chrono::milliseconds(15);
  sim::Faults secondQuestion;  // silent for the first question's four attempts
  secondQuestion.no_reply = true;
  secondQuestion.no_reply_frames = 20;
  struct Case {
    const char* what;
    sim::Faults faults[3];
  };
  const Case cases[] = {
      {"first port late", {late, {}, {}}},
      {"first two late", {late, late, {}}},
      {"first port on its second question", {secondQuestion, late, {}}},
      {"middle port on its second question", {{}, secondQuestion, late}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveInstruments();
    names.serials.clear();
    names.friendly.clear();
    std::vector<std::pair<std::string, int>> byName;  // link name, port
    const std::string serials[] = {"30000003", "10000001", "20000002"};
    for (int i = 0; i < 3; ++i) {
      int port = AddInstrument(Numbered(serials[i], c.faults[i]));
      byName.emplace_back(instrument(i).LinkPath().string(), port);
    }
    std::vector<std::u16string> listed;
    std::vector<DeviceEntry> expected;
    for (int i = 0; i < 3; ++i) listed.push_back(Wide(serials[i]));
    // The port list walks links in name order.
    std::vector<size_t> order = {0, 1, 2};
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return byName[a].first < byName[b].first; });
    std::vector<std::u16string> expectedSerials;
    for (size_t i : order) {
      expected.push_back({0, static_cast<int>(expectedSerials.size()), byName[i].second});
      expectedSerials.push_back(listed[i]);
    }

    EXPECT_TRUE(ScanInstruments(link()));
    EXPECT_EQ(link().DeviceList, expected);
    EXPECT_EQ(names.serials, expectedSerials);
  }
}

// The UI thread runs its messages while the ports are asked, inside the
// scan's guard: no poll, no second scan; and a stop ends the probes early.
TEST_F(ScanTest, MessagesRunDuringTheScanWhichRefusesASecondAndStopsWhenAsked) {
  int port = AddInstrument(Numbered("10000001"));
  AddInstrument(Silent());
  link().BusyLong = 0;

  bool ranDuringScan = false;
  QTimer::singleShot(100, [&] {
    ranDuringScan = true;
    EXPECT_TRUE(link().Scanning);
    EXPECT_EQ(link().BusyLong, 1);
    EXPECT_GT(link().OperationDepth, 0);
    std::vector<DeviceEntry> before = link().DeviceList;
    EXPECT_FALSE(ScanInstruments(link()));  // refused
    EXPECT_EQ(link().DeviceList, before);
  });
  EXPECT_TRUE(ScanInstruments(link()));
  EXPECT_TRUE(ranDuringScan);
  EXPECT_EQ(link().DeviceList, (std::vector<DeviceEntry>{{0, 0, port}}));
  EXPECT_EQ(link().BusyLong, 0);

  size_t from = instrument(1).Log().Lines().size();
  QTimer::singleShot(100, [&] { link().StopScan = true; });
  EXPECT_FALSE(ScanInstruments(link()));
  EXPECT_FALSE(link().Scanning);
  EXPECT_EQ(link().OperationDepth, 0);
  // Stopped within its first question: at most two attempts of five.
  EXPECT_LE(Frames(1, from).size(), 10u);
  EXPECT_GE(Frames(1, from).size(), 1u);
}

// Relay units are listed with the serial number they gave the network
// worker before they got their slot: the scan sends them nothing.
class UnitScanTest : public ScanTest {
 protected:
  UnitSlot& unit(int u) { return link().Units[u]; }
};

TEST_F(UnitScanTest, RelayUnitsFollowTheSerialInstrumentsAndAreNotAsked) {
  int port = AddInstrument();
  constexpr int kSlot = 3;
  RelayPair relay(unit(kSlot));
  unit(kSlot).SetSerial(u"ABC");
  ScriptedUnit far(relay.farEnd(), {{std::string("\x0C" "XYZ\0", 5)}});
  link().UnitCount = 1;
  unit(kSlot).PeerAddress = htonl(0x7F000005);

  EXPECT_TRUE(ScanInstruments(link()));
  EXPECT_EQ(link().DeviceList, (std::vector<DeviceEntry>{{0, 0, port}, {1, 1, kSlot}}));
  EXPECT_EQ(DeviceWhere(link(), link().DeviceList[1]), "unit 4 (127.0.0.5)");
  EXPECT_EQ(names.serials.at(1), u"ABC");
  EXPECT_EQ(far.received(), "");
  EXPECT_EQ(link().BusyLong, 0);
  EXPECT_EQ(link().UnitCount, 1);
  EXPECT_FALSE(link().NetFault);
}

// A slot that holds a connection without a serial number (none the worker
// let in) is closed and reported, as a unit that gives none always was.
TEST_F(UnitScanTest, ASlotWithoutASerialNumberIsClosedAndReported) {
  constexpr int kSlot = 7;
  link().UnitCount = 1;
  RelayPair relay(unit(kSlot));
  const SocketHandle socket = unit(kSlot).Socket;
  EXPECT_TRUE(ScanInstruments(link()));
  EXPECT_TRUE(link().DeviceList.empty());
  EXPECT_EQ(unit(kSlot).Connected, 0);
  EXPECT_EQ(::fcntl(socket, F_GETFD), -1);
  EXPECT_EQ(link().UnitCount, 0);
  EXPECT_TRUE(link().NetFault);
  EXPECT_EQ(link().FailedUnit, kSlot);
}

TEST_F(UnitScanTest, SlotLoopEndsOnceUnitCountUnitsAreListed) {
  RelayPair r5(unit(5)), r9(unit(9)), r12(unit(12));
  for (int u : {5, 9, 12}) unit(u).SetSerial(u"U");
  link().UnitCount = 2;

  EXPECT_TRUE(ScanInstruments(link()));
  EXPECT_EQ(link().DeviceList, (std::vector<DeviceEntry>{{1, 0, 5}, {1, 0, 9}}));
}

}  // namespace
