// The relay listener against peers that are not relay units, over loopback
// (every 127.x.y.z address is on the loopback interface): peers from
// addresses not let in, peers that never say which instrument is behind
// them, too many from one address, a flood at the greeting socket, and a
// scan that never waits on any of them. Beside them a real (simulated)
// relay unit must still come in.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/link_lifecycle.h"
#include "link/network_worker.h"
#include "link/scan.h"
#include "link/worker_reports.h"
#include "platform/relay_sockets.h"
#include "protocol/codes.h"
#include "sim/greeting_listener.h"
#include "sim/net_port.h"
#include "sim/relay_unit.h"
#include "tests/platform/private_runtime.h"
#include "tests/support/link_fixture.h"
#include "tests/support/relay_side.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kQuery("\x24\x0D\x00", 3);
constexpr int kWrappingNetPort = 65535;  // listener on any free port

uint32_t Address(const char* text) {
  in_addr address{};
  inet_pton(AF_INET, text, &address);
  return address.s_addr;
}

std::string Loopback(int n) { return "127.0.1." + std::to_string(n); }

// A peer on its own thread: connects from `from` and then behaves as told,
// keeping what it received until the tool closed the connection.
class Peer {
 public:
  enum class Kind {
    Silent,         // never sends a byte
    Garbage,        // answers every question with junk
    KeepAliveOnly,  // answers the keep-alive byte, nothing else
    HalfClose,      // ends its sending side at once
    Unit,           // answers the serial-number question, then stays silent
  };

  Peer(int port, const std::string& from, Kind kind, std::string serial = "10000001")
      : kind_(kind), serial_(std::move(serial)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = Address(from.c_str());
    sockaddr_in tool{};
    tool.sin_family = AF_INET;
    tool.sin_addr.s_addr = Address("127.0.0.1");
    tool.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                 ::connect(fd_, reinterpret_cast<sockaddr*>(&tool), sizeof tool) == 0;
    if (::pipe(wake_) != 0) connected_ = false;
    if (kind_ == Kind::HalfClose) ::shutdown(fd_, SHUT_WR);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Peer() {
    char stop = 1;
    (void)!::write(wake_[1], &stop, 1);
    thread_.join();
    ::close(fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  bool connected() const { return connected_; }
  std::string received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  size_t Queries() const {
    std::string got = received();
    size_t count = 0;
    for (size_t at = 0; (at = got.find(kQuery, at)) != std::string::npos; at += kQuery.size()) ++count;
    return count;
  }
  // Waits until the tool closed the connection.
  bool WaitClosed(milliseconds within) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [&] { return closed_; });
  }
  bool WaitReceived(size_t bytes, milliseconds within) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [&] { return received_.size() >= bytes; });
  }
  Clock::time_point closedAt() const {
    std::lock_guard lock(mutex_);
    return closedAt_;
  }

 private:
  void Serve() {
    for (;;) {
      pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[0].revents) return;
      char bytes[256];
      ssize_t got = ::recv(fd_, bytes, sizeof bytes, 0);
      if (got <= 0) {
        std::lock_guard lock(mutex_);
        closed_ = true;
        closedAt_ = Clock::now();
        changed_.notify_all();
        return;
      }
      std::string piece(bytes, static_cast<size_t>(got));
      {
        std::lock_guard lock(mutex_);
        received_ += piece;
        changed_.notify_all();
      }
      Answer(piece);
    }
  }
  void Answer(const std::string& piece) {
    std::string answer;
    if (kind_ == Kind::Garbage) answer = "\x15garbage!";
    if (kind_ == Kind::KeepAliveOnly && piece.find(static_cast<char>(kKeepAlive)) != std::string::npos) {
      answer = std::string(1, static_cast<char>(kKeepAlive));
    }
    if (kind_ == Kind::Unit && !answered_ && piece.find(kQuery) != std::string::npos) {
      answer = "\x0C" + serial_;
      answer.resize(9, '\0');
      answered_ = true;
    }
    if (!answer.empty()) (void)!::send(fd_, answer.data(), answer.size(), MSG_NOSIGNAL);
  }

  Kind kind_;
  std::string serial_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  bool connected_ = false;
  bool answered_ = false;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string received_;
  bool closed_ = false;
  Clock::time_point closedAt_{};
  std::thread thread_;
};

class RelayListenerTest : public LinkTest {
 protected:
  void TearDown() override {
    StopNetworkWorker(link());
    link().WorkerReported = nullptr;
    LinkTest::TearDown();
  }

  // The worker greeting 127.0.0.1, as the Connection page starts it.
  void Start(const RelayAccess& access = {}, int netPort = kWrappingNetPort) {
    NetworkSettings settings;
    settings.NetworkEnabled = 1;
    settings.FixedAddress = 1;
    inet_pton(AF_INET, "127.0.0.1", settings.RelayAddress);
    settings.NetPort = netPort;
    inet_pton(AF_INET, "127.0.0.1", link().MulticastInterface);
    CreateLink(link(), settings, access);
    ASSERT_TRUE(link().NetworkThread.joinable());
    ASSERT_NE(link().ListenPort, 0);
  }
  int port() { return link().ListenPort; }
  std::unique_ptr<Peer> Connect(const std::string& from, Peer::Kind kind, std::string serial = "10000001") {
    auto peer = std::make_unique<Peer>(port(), from, kind, std::move(serial));
    EXPECT_TRUE(peer->connected()) << from;
    return peer;
  }
  bool WaitFor(const std::function<bool()>& done, milliseconds within = milliseconds(3000)) {
    return BlockUntil(done, Clock::now() + within);
  }
};

TEST_F(RelayListenerTest, PeersFromAddressesNotAllowedAreClosedAtOnceAndReportedOnce) {
  RelayAccess access;
  access.ownSubnets = false;
  access.allow.push_back({0x7F000001, 32});  // 127.0.0.1
  std::atomic<int> calls{0};
  link().WorkerReported = [&] { ++calls; };
  Start(access);

  // An impostor that would give a serial number if it were asked.
  auto first = Connect("127.0.0.2", Peer::Kind::Unit, "66666666");
  auto again = Connect("127.0.0.2", Peer::Kind::Unit, "66666666");
  EXPECT_TRUE(first->WaitClosed(milliseconds(1000)));
  EXPECT_TRUE(again->WaitClosed(milliseconds(1000)));
  EXPECT_EQ(first->received(), "");  // not even asked
  EXPECT_EQ(again->received(), "");
  auto unit = Connect("127.0.0.1", Peer::Kind::Unit, "20000002");
  ASSERT_TRUE(WaitFor([&] { return link().UnitCount == 1; }));

  EXPECT_EQ(TakeRefusedPeers(link()), (std::vector<uint32_t>{Address("127.0.0.2")}));
  EXPECT_EQ(calls, 1);
  link().UnitCount = 1;
  EXPECT_TRUE(ScanInstruments(link()));
  ASSERT_EQ(link().DeviceList.size(), 1u);
  EXPECT_EQ(names.serials.at(link().DeviceList[0].NameIndex), u"20000002");
}

// With no file the host's own subnets are let in: every loopback address.
// A bind address keeps the listener off every other local address.
TEST_F(RelayListenerTest, OwnSubnetsByDefaultAndTheBindAddress) {
  Start();
  auto unit = Connect("127.0.0.2", Peer::Kind::Unit, "20000002");
  EXPECT_TRUE(WaitFor([&] { return link().UnitCount == 1; }));
  EXPECT_TRUE(TakeRefusedPeers(link()).empty());
  StopNetworkWorker(link());

  RelayAccess bound;
  bound.bindAddress = 0x7F000001;  // 127.0.0.1
  Start(bound);
  int other = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in elsewhere{};
  elsewhere.sin_family = AF_INET;
  elsewhere.sin_addr.s_addr = Address("127.0.0.2");
  elsewhere.sin_port = htons(static_cast<uint16_t>(port()));
  EXPECT_NE(::connect(other, reinterpret_cast<sockaddr*>(&elsewhere), sizeof elsewhere), 0);
  ::close(other);
}

// Peers that never give a serial number: each is closed within its 2 s (at
// once when it hangs up, after four questions when it answers them with
// something else) and none ever holds a slot or counts as a new unit.
TEST_F(RelayListenerTest, PeersThatDoNotIdentifyThemselvesAreClosedAndNeverTakeASlot) {
  Start();
  struct Case {
    Peer::Kind kind;
    const char* what;
    milliseconds closedWithin;  // from its connect
    size_t queries;             // questions it was asked
  };
  const Case cases[] = {
      {Peer::Kind::Silent, "silent", milliseconds(2600), 1},
      {Peer::Kind::KeepAliveOnly, "answers keep-alives only", milliseconds(2600), 1},
      {Peer::Kind::Garbage, "answers with junk", milliseconds(1000), 4},
      {Peer::Kind::HalfClose, "half-closed", milliseconds(500), 1},
  };
  constexpr int kEach = 8;  // two per address: the cap is not what closes them
  std::vector<std::unique_ptr<Peer>> peers;
  auto start = Clock::now();
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < kEach; ++i) peers.push_back(Connect(Loopback(c * kEach + i / 2 + 1), cases[c].kind));
  }
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(cases[c].what);
    for (int i = 0; i < kEach; ++i) {
      Peer& peer = *peers[c * kEach + i];
      ASSERT_TRUE(peer.WaitClosed(milliseconds(3000)));
      EXPECT_LT(peer.closedAt() - start, cases[c].closedWithin);
      if (cases[c].kind != Peer::Kind::HalfClose) {
        EXPECT_EQ(peer.Queries(), cases[c].queries);
      }
    }
  }
  EXPECT_EQ(link().UnitCount, 0);
  EXPECT_FALSE(link().NewUnit);
  for (const UnitSlot& unit : link().Units) EXPECT_EQ(unit.Connected, 0);
}

TEST_F(RelayListenerTest, AFifthWaitingConnectionFromOneAddressIsClosedAtOnce) {
  Start();
  std::vector<std::unique_ptr<Peer>> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.push_back(Connect("127.0.0.5", Peer::Kind::Silent));
    ASSERT_TRUE(waiting.back()->WaitReceived(kQuery.size(), milliseconds(1000)));  // asked: it waits
  }
  auto fifth = Connect("127.0.0.5", Peer::Kind::Silent);
  EXPECT_TRUE(fifth->WaitClosed(milliseconds(500)));
  EXPECT_EQ(fifth->received(), "");
  // Another address is not held up by them, and the address may come back
  // once its connections have gone.
  auto other = Connect("127.0.0.6", Peer::Kind::Unit);
  EXPECT_TRUE(WaitFor([&] { return link().UnitCount == 1; }));
  for (auto& peer : waiting) ASSERT_TRUE(peer->WaitClosed(milliseconds(3000)));
  auto later = Connect("127.0.0.5", Peer::Kind::Unit, "30000003");
  EXPECT_TRUE(WaitFor([&] { return link().UnitCount == 2; }));
}

// Forty silent peers, each from an address of its own, more than there are
// slots: the simulated relay unit still comes in, identified, within 3 s.
TEST_F(RelayListenerTest, ARelayUnitComesInBesideFortySilentPeers) {
  const uint16_t netPort = sim::FreeNetPort();
  ASSERT_NE(netPort, 0);
  Start({}, netPort);
  std::vector<std::unique_ptr<Peer>> silent;
  for (int i = 1; i <= 40; ++i) silent.push_back(Connect(Loopback(100 + i), Peer::Kind::Silent));

  sim::InstrumentConfig config;
  config.serial_number = "20000002";
  sim::RelayOptions options;
  options.net_port = netPort;
  sim::RelayUnit relay(config, options);
  auto start = Clock::now();
  sim::GreetingListener ear(netPort, "127.0.0.1", [&](const in_addr& tool) { relay.Greeted(tool); });
  ASSERT_TRUE(WaitFor([&] { return link().UnitCount >= 1; }, milliseconds(3000)));
  EXPECT_LT(Clock::now() - start, milliseconds(3000));
  EXPECT_EQ(link().UnitCount, 1);
  int u = 0;
  while (link().Units[u].Connected != 1) ++u;
  EXPECT_EQ(link().Units[u].SerialNumber(), u"20000002");
  EXPECT_EQ(AddressText(link().Units[u].PeerAddress), "127.0.0.1");
  relay.Stop();
}

// A scan lists each unit under the serial number it gave when it came in,
// and sends nothing to anyone: not to the units, not to peers still waiting.
TEST_F(RelayListenerTest, AScanWithFortySilentPeersConnectedAsksNobody) {
  PrivateRuntime runtime;  // no simulated serial ports of anyone else's
  Start();
  auto first = Connect("127.0.0.1", Peer::Kind::Unit, "20000002");
  ASSERT_TRUE(WaitFor([&] { return link().UnitCount == 1; }));
  auto second = Connect("127.0.0.1", Peer::Kind::Unit, "20000003");
  ASSERT_TRUE(WaitFor([&] { return link().UnitCount == 2; }));
  std::vector<std::unique_ptr<Peer>> silent;
  for (int i = 1; i <= 40; ++i) silent.push_back(Connect(Loopback(i), Peer::Kind::Silent));
  for (auto& peer : silent) ASSERT_TRUE(peer->WaitReceived(kQuery.size(), milliseconds(2000)));

  EXPECT_TRUE(ScanInstruments(link()));
  ASSERT_EQ(link().DeviceList.size(), 2u);
  EXPECT_EQ(names.serials.at(link().DeviceList[0].NameIndex), u"20000002");
  EXPECT_EQ(names.serials.at(link().DeviceList[1].NameIndex), u"20000003");
  EXPECT_EQ(first->received(), kQuery);  // the worker's question only
  EXPECT_EQ(second->received(), kQuery);
  for (auto& peer : silent) EXPECT_EQ(peer->received(), kQuery);
  EXPECT_FALSE(link().NetFault);
}

// A peer that connects and hangs up, again and again: none of its
// connections is a unit, and the real one is let in between them.
TEST_F(RelayListenerTest, APeerReconnectingInALoopTakesNoSlot) {
  Start();
  std::atomic<bool> stop{false};
  std::thread looping([&] {
    for (int i = 0; i < 200 && !stop; ++i) {
      int fd = ConnectToTool(port());
      if (fd >= 0) ::close(fd);
    }
  });
  auto unit = Connect("127.0.0.1", Peer::Kind::Unit, "20000002");
  EXPECT_TRUE(WaitFor([&] { return link().UnitCount == 1; }));
  stop = true;
  looping.join();
  EXPECT_TRUE(WaitFor([&] { return link().UnitCount == 1 && !link().NewUnit.exchange(false); }));
  EXPECT_EQ(link().UnitCount, 1);
}

// Datagrams sent back to the greeting's socket are never read: a flood of
// them does not wake the worker.
TEST_F(RelayListenerTest, AFloodAtTheGreetingSocketCostsTheWorkerNothing) {
  GreetingListener relay;  // hears the greeting at 127.0.0.1
  Start({}, relay.port());
  std::vector<Greeting> heard = relay.Collect(Clock::now() + milliseconds(500));
  ASSERT_FALSE(heard.empty());
  sockaddr_in greeter = heard.front().from;  // the worker's greeting socket
  int flooder = ::socket(AF_INET, SOCK_DGRAM, 0);
  const unsigned long before = link().WorkerPasses;
  const std::string junk(512, 'j');
  for (int i = 0; i < 2000; ++i) {
    (void)::sendto(flooder, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&greeter), sizeof greeter);
  }
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_LE(link().WorkerPasses - before, 4u);  // a due greeting or so, not a pass per datagram
  ::close(flooder);
}

}  // namespace
