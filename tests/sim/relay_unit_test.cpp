// Simulated relay units as the tool meets them: greeted by UDP on loopback,
// they connect back by TCP and carry the instrument's frames.
#include "sim/relay_unit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "sim/greeting_listener.h"
#include "tests/sim/relay_tool.h"

namespace sim {
namespace {

using simtest::B;
using simtest::Bytes;
using simtest::Cat;
using simtest::RelayConnection;
using simtest::RelayTool;
using std::chrono::milliseconds;

const Bytes kSerialQuery = B({0x24, 0x0D});
const Bytes kKeepAlive = B({0xBD});
// Longer than the tool's 100 ms keep-alive window.
constexpr milliseconds kQuiet{300};

Bytes SerialReply(std::string_view serial) {
  Bytes r = Cat(B({0x0C}), B(serial));
  r.resize(9, 0);
  return r;
}

class RelayUnitTest : public ::testing::Test {
 protected:
  RelayUnit& AddUnit(RelayFaults faults = {}) {
    RelayOptions options;
    options.net_port = tool_.NetPort();
    options.log = log_;
    options.faults = faults;
    InstrumentConfig config;
    config.serial_number = "5000000" + std::to_string(units_.size() + 1);
    units_.push_back(std::make_unique<RelayUnit>(config, options));
    return *units_.back();
  }
  void Listen() {
    listener_ = std::make_unique<GreetingListener>(tool_.NetPort(), kDefaultRelayInterface, [this](const in_addr& a) {
      for (auto& unit : units_) unit->Greeted(a);
    });
  }
  RelayUnit& OneUnit(RelayFaults faults = {}) {
    RelayUnit& unit = AddUnit(faults);
    Listen();
    return unit;
  }

  RelayTool tool_;
  std::shared_ptr<FrameLog> log_ = std::make_shared<FrameLog>();
  std::vector<std::unique_ptr<RelayUnit>> units_;
  std::unique_ptr<GreetingListener> listener_;  // declared last: stops before the units go
};

TEST_F(RelayUnitTest, ConnectsBackToTheGreeterOnlyOnAGreetingAndCarriesFramesBothWays) {
  RelayUnit& unit = OneUnit();
  tool_.SendDatagram("WXhell");
  tool_.SendDatagram("WXhelloo");
  EXPECT_EQ(tool_.Accept(kQuiet), nullptr) << "only the exact 7-byte greeting calls a unit";

  const auto c = tool_.AcceptGreeted();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Ask(kSerialQuery, 9), SerialReply("50000001"));
  EXPECT_TRUE(log_->WaitFor("#" + std::to_string(unit.Index()) + " rx 24 0D", milliseconds(1000)));

  tool_.Greet();
  EXPECT_EQ(tool_.Accept(kQuiet), nullptr) << "a connected unit does not connect again";
  EXPECT_EQ(unit.Connections(), 1u);
}

TEST_F(RelayUnitTest, AnswersAKeepAliveBetweenFramesAndPassesA0xBDInsideAFrame) {
  RelayUnit& unit = OneUnit();
  const auto c = tool_.AcceptGreeted();
  ASSERT_NE(c, nullptr);

  c->Send(kKeepAlive);
  EXPECT_EQ(c->Read(2, kQuiet), kKeepAlive) << "one 0xBD back, and nothing from the instrument";

  // A serial number may hold the byte: then it is data for the instrument.
  c->Send(B({0x0C, 0xBD, '7', 0x0D}));
  EXPECT_EQ(c->Read(2, kQuiet), B({0xA6})) << "acknowledged, no keep-alive answer";
  EXPECT_EQ(unit.Engine().SerialNumber(), "\xBD" "7");
  EXPECT_EQ(c->Ask(kSerialQuery, 9), SerialReply("\xBD" "7"));

  c->Send(kKeepAlive);
  EXPECT_EQ(c->Read(2, kQuiet), kKeepAlive) << "after frames the unit still answers";
}

// Over a network link the tool sends the stream codes go-on (0xA6) and stop
// (0xAA) as one byte without CR, and its next frame may follow in the same
// segment; over a serial line the same code ends in CR. Either way the code
// is complete and the next frame stands on its own.
TEST_F(RelayUnitTest, ALoneCodeBetweenFramesIsCompleteAndTheNextFrameIsAnswered) {
  OneUnit();
  const auto c = tool_.AcceptGreeted();
  ASSERT_NE(c, nullptr);
  const Bytes lock_query = B({0x22, 0x0D});
  const Bytes unlocked = B({0x22, '0', 0x0D});
  const struct {
    const char* name;
    Bytes code;
  } cases[] = {
      {"go-on alone", B({0xA6})},
      {"stop alone", B({0xAA})},
      {"go-on with CR", B({0xA6, 0x0D})},
      {"stop with CR", B({0xAA, 0x0D})},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    c->Send(Cat(k.code, lock_query));
    EXPECT_EQ(c->Read(4, kQuiet), unlocked);
  }

  // The settings stream as the tool reads it: records acknowledged with
  // 0xA6 0x0D, the end record with the lone code, then the next page's query.
  c->Send(B({0x20, 'P', 0x0D}));
  Bytes record = c->Read(3);
  for (int n = 0; n < 64 && record.size() == 3 && record[1] != 'm' && record[1] != 'P'; ++n) {
    c->Send(B({0xA6, 0x0D}));
    record = c->Read(3);
    if (record.size() == 3 && record[0] != 0x14) {  // a value parameter's field came first
      ASSERT_EQ(c->Read(8).size(), 8u);
      c->Send(B({0xA6, 0x0D}));
      record = c->Read(3);
    }
  }
  ASSERT_EQ(record.size(), 3u);
  ASSERT_EQ(record[1], 'm') << "the stream reached its end record";
  c->Send(Cat(B({0xA6}), lock_query));
  EXPECT_EQ(c->Read(4, kQuiet), unlocked);
}

TEST_F(RelayUnitTest, WithoutKeepAliveAnswersTheByteIsTakenSilently) {
  OneUnit({.no_keep_alive = true});
  const auto c = tool_.AcceptGreeted();
  ASSERT_NE(c, nullptr);
  c->Send(kKeepAlive);
  EXPECT_TRUE(c->StaysSilent(kQuiet));
  EXPECT_EQ(c->Ask(kSerialQuery, 9), SerialReply("50000001")) << "the connection still carries frames";
}

TEST_F(RelayUnitTest, ConnectsAgainOnTheNextGreetingAfterTheToolDropsTheConnection) {
  RelayUnit& unit = OneUnit();
  auto first = tool_.AcceptGreeted();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Ask(kSerialQuery, 9), SerialReply("50000001"));
  first.reset();

  const auto second = tool_.AcceptGreeted();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Ask(kSerialQuery, 9), SerialReply("50000001"));
  EXPECT_EQ(unit.Connections(), 2u);
}

TEST_F(RelayUnitTest, GarbageFaultPutsJunkBeforeTheFirstReplyOfEachConnection) {
  OneUnit({.garbage = true});
  for (int connection = 0; connection < 2; ++connection) {
    const auto c = tool_.AcceptGreeted();
    ASSERT_NE(c, nullptr);
    c->Send(kSerialQuery);
    const Bytes first = c->Read(kRelayGarbageBytes + 9);
    ASSERT_EQ(first.size(), kRelayGarbageBytes + 9);
    EXPECT_EQ(Bytes(first.begin() + kRelayGarbageBytes, first.end()), SerialReply("50000001"));
    EXPECT_NE(first.front(), 0x0C);
    c->Send(kSerialQuery);
    EXPECT_EQ(c->Read(10, kQuiet), SerialReply("50000001")) << "later replies are clean";
  }
}

// The unit closes the connection once N bytes have gone to the tool and
// more are due, in the middle of a reply or before the next one.
class RelayHangUpTest : public RelayUnitTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(RelayHangUpTest, ClosesAfterNBytesAndConnectsAgainOnTheNextGreeting) {
  const std::size_t limit = GetParam();
  OneUnit({.hang_up_after = limit});
  const Bytes two_replies = Cat(SerialReply("50000001"), SerialReply("50000001"));
  for (int connection = 0; connection < 2; ++connection) {
    const auto c = tool_.AcceptGreeted();
    ASSERT_NE(c, nullptr);
    Bytes got = c->Ask(kSerialQuery, 9);
    got = Cat(got, c->Ask(kSerialQuery, 9));
    EXPECT_EQ(got, Bytes(two_replies.begin(), two_replies.begin() + static_cast<std::ptrdiff_t>(limit)));
    EXPECT_TRUE(c->ClosedByUnit());
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, RelayHangUpTest, ::testing::Values(0u, 5u, 9u, 14u));

// One datagram, by unicast or to the group: every unit of the process connects.
class RelayGreetingTest : public RelayUnitTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RelayGreetingTest, OneGreetingReachesEveryUnitOfTheProcess) {
  const bool group = GetParam();
  if (group) {
    if (const auto why = simtest::LoopbackMulticastRefusal()) GTEST_SKIP() << *why;
  }
  AddUnit();
  AddUnit();
  Listen();
  if (group) {
    ASSERT_TRUE(listener_->MulticastJoined()) << std::strerror(listener_->MulticastJoinError());
    const auto refused = tool_.GreetGroup();
    ASSERT_FALSE(refused) << *refused;
  } else {
    tool_.Greet();
  }
  std::set<Bytes> serials;
  std::vector<std::unique_ptr<RelayConnection>> connections;
  for (int i = 0; i < 2; ++i) {
    auto c = tool_.Accept(milliseconds(2000));
    ASSERT_NE(c, nullptr) << "connection " << i + 1 << " of 2";
    serials.insert(c->Ask(kSerialQuery, 9));
    connections.push_back(std::move(c));
  }
  EXPECT_EQ(serials, (std::set<Bytes>{SerialReply("50000001"), SerialReply("50000002")}));
}

INSTANTIATE_TEST_SUITE_P(Unicast, RelayGreetingTest, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Group, RelayGreetingTest, ::testing::Values(true));

}  // namespace
}  // namespace sim
