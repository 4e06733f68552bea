// The network worker over loopback: greetings, the listener and its 32
// slots, replies handed to the exchanges, closing and stopping. The relay
// side is plain sockets, as a relay unit has them: each answers the
// worker's serial-number question before it gets a slot.
#include "link/network_worker.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link/exchanges.h"
#include "link/link_lifecycle.h"
#include "link/worker_reports.h"
#include "protocol/codes.h"
#include "tests/support/link_fixture.h"
#include "tests/support/relay_side.h"
#include "tests/support/scripted_unit.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kGreetingText = "WXhello";
constexpr int kWrappingNetPort = 65535;  // listener on any free port
// A wait for the worker that only a fault makes long.
constexpr auto kPatience = milliseconds(2000);
// A quiet spell, and how many passes the worker may make in it: a due
// greeting or two and the event that began it, never a spinning loop (which
// would make thousands).
constexpr auto kQuietSpell = milliseconds(300);
constexpr unsigned long kQuietPasses = 4;

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  int fd() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

class NetworkWorkerTest : public LinkTest {
 protected:
  void TearDown() override {
    StopNetworkWorker(link());
    LinkTest::TearDown();
  }

  // Starts the worker as the Connection page does. Greetings leave by the
  // loopback interface only.
  void Start(NetworkSettings settings) {
    settings.NetworkEnabled = 1;
    inet_pton(AF_INET, "127.0.0.1", link().MulticastInterface);
    CreateLink(link(), settings);
    ASSERT_TRUE(link().NetworkThread.joinable());
    ASSERT_NE(link().ListenPort, 0);
  }
  // Greetings to 127.0.0.1 at `port`.
  void StartGreeting(int port) {
    NetworkSettings s;
    s.FixedAddress = 1;
    inet_pton(AF_INET, "127.0.0.1", s.RelayAddress);
    s.NetPort = port;
    Start(s);
  }
  void StartAnywhere() { StartGreeting(kWrappingNetPort); }

  bool WaitFor(const std::function<bool()>& done) { return BlockUntil(done, Clock::now() + kPatience); }
  // Connects as a relay unit and answers the serial-number question.
  Socket Identify(const std::string& serial = "10000001") {
    Socket unit(ConnectToTool(link().ListenPort));
    EXPECT_GE(unit.fd(), 0);
    char query[3];
    EXPECT_EQ(::recv(unit.fd(), query, sizeof query, MSG_WAITALL), 3);
    EXPECT_EQ(std::string(query, 3), std::string("\x24\x0D\0", 3));
    std::string answer = "\x0C" + serial;
    answer.resize(9, '\0');
    EXPECT_EQ(::send(unit.fd(), answer.data(), answer.size(), 0), static_cast<ssize_t>(answer.size()));
    return unit;
  }
  // Connects a relay unit and waits until the worker has given it a slot.
  Socket Connect(const std::string& serial = "10000001") {
    int before = link().UnitCount;
    Socket unit = Identify(serial);
    EXPECT_TRUE(WaitFor([&] { return link().UnitCount == before + 1; }));
    return unit;
  }
  // Passes the worker makes while nothing happens for a spell.
  unsigned long PassesInQuietSpell() {
    unsigned long before = link().WorkerPasses;
    std::this_thread::sleep_for(kQuietSpell);
    return link().WorkerPasses - before;
  }
  std::string TakeAll(int u) {
    uint8_t bytes[kReplySize];
    int got = link().Units[u].Take(bytes, 1, kReplySize, 1000);
    return std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(got));
  }
};

TEST_F(NetworkWorkerTest, GreetsOncePerSecondTheFirstAtOnce) {
  GreetingListener relay;
  auto start = Clock::now();
  StartGreeting(relay.port());
  EXPECT_EQ(link().ListenPort, relay.port() + 1);
  std::vector<Greeting> got = relay.Collect(start + milliseconds(2500));
  ASSERT_EQ(got.size(), 3u);  // at 0, 1 and 2 s
  EXPECT_LT(got[0].at - start, milliseconds(250));
  for (const Greeting& g : got) EXPECT_EQ(g.bytes, kGreetingText);
  EXPECT_GT(got[1].at - got[0].at, milliseconds(800));
  EXPECT_GT(got[2].at - got[1].at, milliseconds(800));
}

TEST_F(NetworkWorkerTest, GreetsTheGroupOnTheChosenInterface) {
  GreetingListener relay(/*joinGroup=*/true);
  if (!relay.joined() || !relay.HearsGroupProbe()) GTEST_SKIP() << "this kernel delivers no multicast on loopback";
  NetworkSettings s;
  s.NetPort = relay.port();
  Start(s);
  std::vector<Greeting> got = relay.Collect(Clock::now() + milliseconds(500));
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].bytes, kGreetingText);
}

TEST_F(NetworkWorkerTest, PortAboveTheLastWrapsToAnyFreePort) {
  StartAnywhere();
  int port = link().ListenPort;
  EXPECT_GT(port, 0);
  EXPECT_LT(port, 65536);
  Socket unit = Connect("ABC");
  EXPECT_EQ(link().Units[0].Connected, 1);
  EXPECT_EQ(link().Units[0].SerialNumber(), u"ABC");  // as the unit gave it
  EXPECT_TRUE(link().NewUnit);
}

// An identified unit waits for a slot while its 2 s from the accept last.
TEST_F(NetworkWorkerTest, AThirtyThirdUnitWaitsUntilASlotIsFreed) {
  StartAnywhere();
  std::vector<Socket> units;
  for (int i = 0; i < kUnitSlots; ++i) units.push_back(Connect());
  ASSERT_EQ(link().UnitCount, kUnitSlots);

  Socket late = Identify("late");
  EXPECT_LE(PassesInQuietSpell(), kQuietPasses);  // identified: nothing more is watched on it
  EXPECT_EQ(link().UnitCount, kUnitSlots);

  constexpr int kFreed = 7;
  CloseUnit(link(), kFreed);  // the late unit may take the slot at once
  EXPECT_TRUE(ToolClosed(units[kFreed].fd(), 1000));  // the old connection went first
  ASSERT_TRUE(WaitFor([&] { return link().UnitCount == kUnitSlots; }));
  EXPECT_EQ(link().Units[kFreed].Connected, 1);
  // The slot now holds the late unit's connection.
  const char hello[] = "late";
  ASSERT_EQ(::send(late.fd(), hello, 4, 0), 4);
  EXPECT_EQ(TakeAll(kFreed), "late");
}

TEST_F(NetworkWorkerTest, AUnitThatHungUpKeepsItsSlotAndTheWorkerStaysAsleep) {
  StartAnywhere();
  Socket unit = Connect();
  ASSERT_TRUE(WaitFor([&] { return link().Units[0].Writable == 1; }));
  EXPECT_LE(PassesInQuietSpell(), kQuietPasses);  // writable, but not watched for it

  unit.Close();
  EXPECT_LE(PassesInQuietSpell(), kQuietPasses);  // end of file seen once, not again
  EXPECT_EQ(link().Units[0].Connected, 1);
  EXPECT_EQ(link().UnitCount, 1);
  EXPECT_EQ(link().Units[0].Received, 0);

  CloseUnit(link(), 0);
  CloseUnit(link(), 0);
  EXPECT_EQ(link().Units[0].Connected, 0);
  EXPECT_EQ(link().UnitCount, 0);  // never below 0
  EXPECT_LE(PassesInQuietSpell(), kQuietPasses);
}

TEST_F(NetworkWorkerTest, TwoUnitsAnsweringTogetherAreBothDelivered) {
  StartAnywhere();
  Socket first = Connect();
  Socket second = Connect();
  ASSERT_EQ(::send(first.fd(), "one", 3, 0), 3);
  ASSERT_EQ(::send(second.fd(), "two", 3, 0), 3);
  EXPECT_EQ(TakeAll(0), "one");
  EXPECT_EQ(TakeAll(1), "two");
  EXPECT_FALSE(link().NetFault);
}

TEST_F(NetworkWorkerTest, ExchangesAndKeepAlivesGoThroughTheWorker) {
  StartAnywhere();
  Socket answering = Connect();
  Socket silent = Connect();
  const std::string keepAlive(1, static_cast<char>(kKeepAlive));
  const std::string lockReply = {static_cast<char>(kLockQuery), '3', static_cast<char>(kCr)};
  ScriptedUnit far(answering.fd(), {{lockReply}, {keepAlive}});

  link().NetworkMode = 1;
  link().CurrentUnit = 0;
  const uint8_t lockFrame[] = {kLockQuery, kCr, 0};
  const uint8_t* reply = Transact(link(), lockFrame, 3);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply), 3), lockReply);

  link().KeepAliveUnit = 0;
  KeepAlive(link());
  EXPECT_FALSE(link().NetFault);

  link().KeepAliveUnit = 1;
  KeepAlive(link());  // two tries unanswered
  EXPECT_TRUE(link().NetFault);
  // The silent unit's slot is freed at once, whichever page polls.
  EXPECT_EQ(link().Units[1].Connected, 0);
  EXPECT_TRUE(ToolClosed(silent.fd(), 1000));
  EXPECT_EQ(link().UnitCount, 1);
  EXPECT_EQ(link().FailedUnit, -1);  // the slot may be someone else's by now
}

TEST_F(NetworkWorkerTest, StopClosesEveryUnitAndKeepsTheCount) {
  StartAnywhere();
  Socket first = Connect();
  Socket second = Connect();
  CloseUnit(link(), 0);
  ShutDownLink(link());
  EXPECT_FALSE(link().NetworkThread.joinable());
  EXPECT_EQ(link().ListenPort, 0);
  EXPECT_TRUE(ToolClosed(first.fd(), 1000));
  EXPECT_TRUE(ToolClosed(second.fd(), 1000));
  for (const UnitSlot& unit : link().Units) EXPECT_EQ(unit.Connected, 0);
  EXPECT_EQ(link().UnitCount, 1);
  CloseUnit(link(), 1);  // nothing left to close
  EXPECT_EQ(link().UnitCount, 1);
}

TEST_F(NetworkWorkerTest, StopWhileAnExchangeWaitsForItsReply) {
  StartAnywhere();
  Socket unit = Connect();
  link().NetworkMode = 1;
  link().CurrentUnit = 0;
  const uint8_t lockFrame[] = {kLockQuery, kCr, 0};
  const uint8_t* reply = &link().ReplyBuffer[0];
  std::thread exchange([&] { reply = Transact(link(), lockFrame, 3); });
  char frame[2];
  ASSERT_EQ(::recv(unit.fd(), frame, sizeof frame, MSG_WAITALL), 2);  // sent; now it waits
  auto stopping = Clock::now();
  StopNetworkWorker(link());
  EXPECT_LT(Clock::now() - stopping, milliseconds(500));  // the stop waits for no reply
  exchange.join();
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(link().Units[0].Connected, 0);
  EXPECT_TRUE(ToolClosed(unit.fd(), 1000));
}

TEST_F(NetworkWorkerTest, RelayHostNames) {
  {
    SCOPED_TRACE("a name that resolves is greeted at its address");
    GreetingListener relay;
    NetworkSettings s;
    s.FixedAddress = 1;
    s.AddressIsName = 1;
    s.RelayHost = "localhost";
    s.NetPort = relay.port();
    Start(s);
    std::vector<Greeting> got = relay.Collect(Clock::now() + milliseconds(500));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].bytes, kGreetingText);
    EXPECT_EQ(TakeWorkerReports(link()), 0u);
    StopNetworkWorker(link());
  }
  {
    SCOPED_TRACE("a name that does not resolve is reported once; the group is greeted");
    GreetingListener group(/*joinGroup=*/true);
    bool multicast = group.joined() && group.HearsGroupProbe();
    std::atomic<int> calls{0};
    link().WorkerReported = [&] { ++calls; };
    NetworkSettings s;
    s.FixedAddress = 1;
    s.AddressIsName = 1;
    s.RelayHost = "name..invalid";  // an empty label: no name server is asked
    s.NetPort = group.port();
    Start(s);
    // Two greeting cycles, each trying the name again.
    std::vector<Greeting> got = group.Collect(Clock::now() + milliseconds(1500));
    if (multicast) {
      ASSERT_GE(got.size(), 2u);
      EXPECT_EQ(got[0].bytes, kGreetingText);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(TakeWorkerReports(link()), unsigned{kRelayHostUnknown});
    EXPECT_EQ(TakeWorkerReports(link()), 0u);  // shown once per run
    StopNetworkWorker(link());
    link().WorkerReported = nullptr;
  }
}

TEST_F(NetworkWorkerTest, UrgentDataIsReportedOnceAndTheRestDelivered) {
  std::atomic<int> calls{0};
  link().WorkerReported = [&] { ++calls; };  // set before the worker reads it
  StartAnywhere();
  Socket unit = Connect();
  ASSERT_EQ(::send(unit.fd(), "!", 1, MSG_OOB), 1);
  ASSERT_TRUE(WaitFor([&] { return (link().WorkerReports & kExceptionReceived) != 0; }));
  ASSERT_EQ(::send(unit.fd(), "!", 1, MSG_OOB), 1);
  ASSERT_EQ(::send(unit.fd(), "ok", 2, 0), 2);
  EXPECT_EQ(TakeAll(0), "ok");
  EXPECT_LE(PassesInQuietSpell(), kQuietPasses);
  StopNetworkWorker(link());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(TakeWorkerReports(link()), unsigned{kExceptionReceived});
  link().WorkerReported = nullptr;
}

}  // namespace
