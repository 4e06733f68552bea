// The exchanges with an instrument behind a relay unit, over a real loopback
// TCP connection whose far end is scripted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/exchanges.h"
#include "protocol/codes.h"
#include "tests/support/link_fixture.h"
#include "tests/support/relay_pair.h"
#include "tests/support/scripted_unit.h"

namespace {

constexpr int kUnit = 5;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

const uint8_t kLockFrame[] = {kLockQuery, kCr, 0};

class NetworkExchangeTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    link().NetworkMode = 1;
    link().CurrentUnit = kUnit;
  }
  UnitSlot& unit() { return link().Units[kUnit]; }
  // Waits until the far end has seen `count` bytes (the tool's sends are
  // asynchronous to it).
  std::string ReceivedBy(ScriptedUnit& far, size_t count) {
    for (int i = 0; i < 100 && far.received().size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return far.received();
  }
};

TEST_F(NetworkExchangeTest, TransactGathersAReplyTheRelaySplit) {
  RelayPair relay(unit());
  ScriptedUnit far(relay.farEnd(), {{Bytes({0x22}), Bytes({'3', 0x0D})}});
  const uint8_t* reply = Transact(link(), kLockFrame, 3);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply), 3), Bytes({0x22, '3', 0x0D}));
  EXPECT_EQ(far.received(), Bytes({kLockQuery, kCr}));
  EXPECT_EQ(unit().Received.load(), 0);
}

TEST_F(NetworkExchangeTest, TransactWithoutReplyOrUnitGivesNoneAndZeroedBuffer) {
  std::fill(std::begin(link().ReplyBuffer), std::end(link().ReplyBuffer), 0xFF);
  EXPECT_EQ(Transact(link(), kLockFrame, 3), nullptr);  // slot not connected
  EXPECT_EQ(link().ReplyBuffer[0], 0);
  EXPECT_FALSE(link().NetFault);

  RelayPair relay(unit());
  ScriptedUnit far(relay.farEnd(), {{}});
  EXPECT_EQ(Transact(link(), kLockFrame, 3), nullptr);
  EXPECT_FALSE(link().NetFault);  // a missing reply is not a fault
}

TEST_F(NetworkExchangeTest, SendErrorFaultsTheUnit) {
  unit().Connected = 1;
  unit().Socket = kNoSocket;
  RaiseFlag(unit().Writable);
  EXPECT_EQ(Transact(link(), kLockFrame, 3), nullptr);
  EXPECT_TRUE(link().NetFault);
  EXPECT_EQ(link().FailedUnit, kUnit);
  link().NetFault = false;
  EXPECT_FALSE(SendText(link(), kLockFrame, false));
  EXPECT_TRUE(link().NetFault);
  link().NetFault = false;
  EXPECT_FALSE(SendCode(link(), true));
  EXPECT_TRUE(link().NetFault);
  unit().Reset();
}

TEST_F(NetworkExchangeTest, SendCodeSendsTheCodeByteAlone) {
  RelayPair relay(unit());
  ScriptedUnit far(relay.farEnd(), {});
  EXPECT_TRUE(SendCode(link(), true));
  EXPECT_EQ(ReceivedBy(far, 1), Bytes({kAck}));
  EXPECT_TRUE(SendCode(link(), false));
  EXPECT_EQ(ReceivedBy(far, 2), Bytes({kAck, kStop}));
}

TEST_F(NetworkExchangeTest, SendTextNeedsAWritableSocketAndChecksTheAcknowledgement) {
  {
    RelayPair relay(unit(), /*raiseWritable=*/false);
    ScriptedUnit far(relay.farEnd(), {{Bytes({kAck})}});
    EXPECT_FALSE(SendText(link(), kLockFrame, true));
    EXPECT_EQ(far.received(), "");  // nothing is sent to an unwritable socket
  }
  RelayPair relay(unit());
  ScriptedUnit far(relay.farEnd(), {{Bytes({kAck})}, {Bytes({0x15})}, {}});
  EXPECT_TRUE(SendText(link(), kLockFrame, true));
  EXPECT_FALSE(SendText(link(), kLockFrame, true));  // another byte is a refusal
  EXPECT_FALSE(SendText(link(), kLockFrame, true));  // no answer
  EXPECT_TRUE(SendText(link(), kLockFrame, false));  // nothing awaited
}

TEST_F(NetworkExchangeTest, ReadRecordTakesOneRecordPerCallHoweverTheStreamIsSplit) {
  std::string records;
  for (char id : {'2', '4', '3'}) records += std::string("0") + id + "00012345" "2" "0";
  RelayPair relay(unit());
  ScriptedUnit far(relay.farEnd(),
                   {{records.substr(0, 5), records.substr(5, 19), records.substr(24)}});
  ASSERT_TRUE(SendText(link(), kLockFrame, false));
  for (int i = 0; i < 3; ++i) {
    const uint8_t* record = ReadRecord(link());
    ASSERT_NE(record, nullptr) << "record " << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record), 12), records.substr(12 * i, 12));
  }
  EXPECT_EQ(ReadRecord(link()), nullptr);  // the stream has ended
}

// Awaiting a whole stream raises the socket's receive low-water mark. A
// stream that comes short still gives what came once the wait is over, and
// the next answer, a single byte, is not held back behind the mark.
TEST_F(NetworkExchangeTest, AStreamShorterThanAwaitedLeavesNoMarkBehind) {
  const std::string record = std::string("02") + "00012345" "2" "0";
  link().KeepAliveUnit = kUnit;
  for (const std::string& stream : {record, std::string()}) {
    SCOPED_TRACE(stream.empty() ? "no record" : "one record");
    RelayPair relay(unit());
    ScriptedUnit far(relay.farEnd(), {{stream}, {Bytes({kKeepAlive})}});
    ASSERT_TRUE(SendText(link(), kLockFrame, false));
    const uint8_t* got = ReadRecord(link(), 72);
    if (stream.empty()) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(got), 12), record);
    }
    KeepAlive(link());  // waits for the answer's flag, not with a Take()
    EXPECT_FALSE(link().NetFault);
    EXPECT_EQ(unit().Connected, 1);
    EXPECT_EQ(unit().KeepAliveMisses, 0);
  }
}

TEST_F(NetworkExchangeTest, BytesLeftFromAnEarlierExchangeAreDroppedAtTheNextSend) {
  RelayPair relay(unit());
  ScriptedUnit far(relay.farEnd(), {{Bytes({kAck}), Bytes({0x77, 0x77})}, {Bytes({0x22, '0', 0x0D})}});
  ASSERT_TRUE(SendText(link(), kLockFrame, true));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // two stray bytes follow the ack
  ASSERT_EQ(unit().Received.load(), 1);
  const uint8_t* reply = Transact(link(), kLockFrame, 3);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply[0], 0x22);
}

class KeepAliveTest : public NetworkExchangeTest {
 protected:
  void SetUp() override {
    NetworkExchangeTest::SetUp();
    link().KeepAliveUnit = kUnit;
  }
};

TEST_F(KeepAliveTest, EmptySlotIsSkippedAfterZeroingTheReplyBuffer) {
  RelayPair relay(unit());
  ScriptedUnit far(relay.farEnd(), {{Bytes({kKeepAlive})}});
  unit().Connected = 0;  // a free slot that still holds a socket and a reply
  const uint8_t earlier = 0x22;
  unit().Deliver(&earlier, 1);
  std::fill(std::begin(link().ReplyBuffer), std::end(link().ReplyBuffer), 0xFF);
  KeepAlive(link());
  EXPECT_EQ(link().ReplyBuffer[0], 0);
  EXPECT_EQ(link().ReplyBuffer[kReplySize - 1], 0);
  EXPECT_FALSE(link().NetFault);
  EXPECT_EQ(unit().Received.load(), 1);  // not cleared: nothing was sent
  unit().Connected = 1;                   // the pair closes its socket
  EXPECT_EQ(far.received(), "");
}

// Misses are counted per unit and only while they follow each other: an
// answer starts the count afresh, another unit's misses do not add up.
TEST_F(KeepAliveTest, OnlyConsecutiveMissesOfOneUnitFaultIt) {
  constexpr int kOther = 9;
  const ScriptedUnit::Reply answer = {Bytes({kKeepAlive})};
  const ScriptedUnit::Reply silence = {};
  struct Case {
    const char* what;
    std::vector<ScriptedUnit::Reply> first, other;  // scripts of slots kUnit and kOther
    std::vector<int> visits;                        // KeepAliveUnit of each call
    int failed;                                     // the slot freed for it; -1: no fault
    size_t keepAlives;                              // sent to slot kUnit
  };
  const Case cases[] = {
      {"a miss, then answered, call after call",
       {silence, answer, silence, answer, silence, answer}, {}, {kUnit, kUnit, kUnit}, -1, 6},
      {"one miss on each of two units", {silence, answer}, {silence, answer}, {kUnit, kOther}, -1, 2},
      {"two misses in a row", {silence, silence}, {}, {kUnit}, kUnit, 2},
      {"the silent one of two units", {silence, answer}, {silence, silence}, {kUnit, kOther}, kOther, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    link().NetFault = false;
    link().FailedUnit = -1;
    RelayPair first(unit()), other(link().Units[kOther]);
    ScriptedUnit firstFar(first.farEnd(), c.first), otherFar(other.farEnd(), c.other);
    for (int u : c.visits) {
      link().KeepAliveUnit = u;
      KeepAlive(link());
    }
    EXPECT_EQ(link().NetFault.load(), c.failed >= 0);
    // A unit that failed its keep-alive is closed at once.
    EXPECT_EQ(unit().Connected, c.failed == kUnit ? 0 : 1);
    EXPECT_EQ(link().Units[kOther].Connected, c.failed == kOther ? 0 : 1);
    EXPECT_EQ(link().FailedUnit, -1);
    EXPECT_EQ(ReceivedBy(firstFar, c.keepAlives), std::string(c.keepAlives, static_cast<char>(kKeepAlive)));
    // Answered or faulted, no unit carries a miss into its next call.
    EXPECT_EQ(unit().KeepAliveMisses, 0);
    EXPECT_EQ(link().Units[kOther].KeepAliveMisses, 0);
  }
}

TEST_F(KeepAliveTest, ANewConnectionInASlotStartsWithoutMisses) {
  unit().KeepAliveMisses = 1;  // left by the connection the slot held before
  RelayPair relay(unit());     // reset for the new one, as the worker does
  ScriptedUnit far(relay.farEnd(), {{}, {Bytes({kKeepAlive})}});
  KeepAlive(link());  // one miss, then answered
  EXPECT_FALSE(link().NetFault);
  EXPECT_EQ(ReceivedBy(far, 2), std::string(2, static_cast<char>(kKeepAlive)));
}

TEST_F(KeepAliveTest, UnwritableSocketFaults) {
  RelayPair relay(unit(), /*raiseWritable=*/false);
  KeepAlive(link());
  EXPECT_TRUE(link().NetFault);
  EXPECT_EQ(unit().Connected, 0);
}

TEST_F(KeepAliveTest, PollStepVisitsOneSlotPerTickAndSkipsWhileBusyLong) {
  RelayPair relay(unit());
  ScriptedUnit far(relay.farEnd(), {{Bytes({kKeepAlive})}});
  RelayPair firstSlot(link().Units[0]);
  ScriptedUnit firstFar(firstSlot.farEnd(), {{Bytes({kKeepAlive})}});
  link().NetworkEnabled = 1;
  link().UnitCount = 2;

  link().BusyLong = 1;
  EXPECT_FALSE(KeepAliveStep(link()));
  EXPECT_EQ(link().KeepAliveUnit, kUnit);
  link().BusyLong = 0;

  EXPECT_TRUE(KeepAliveStep(link()));
  EXPECT_EQ(link().KeepAliveUnit, kUnit + 1);
  EXPECT_EQ(link().BusyPoll, 0);
  EXPECT_EQ(ReceivedBy(far, 1), Bytes({kKeepAlive}));

  link().KeepAliveUnit = kUnitSlots;  // wraps to the first slot
  EXPECT_TRUE(KeepAliveStep(link()));
  EXPECT_EQ(link().KeepAliveUnit, 1);
  EXPECT_EQ(ReceivedBy(firstFar, 1), Bytes({kKeepAlive}));
  EXPECT_FALSE(link().NetFault);  // both answered
}

}  // namespace
