// The engine alone, on a clock of the test's choosing.
#include "sim/instrument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/sim/pty_client.h"

namespace sim {
namespace {

using simtest::B;
using simtest::Bytes;
using simtest::Cat;
using std::chrono::milliseconds;
using namespace std::string_view_literals;

const TimePoint kT0 = TimePoint{} + std::chrono::hours(1);

// Feeds frames at a time the test sets and collects what is due.
struct Bench {
  explicit Bench(InstrumentConfig config = {}) : inst(std::move(config), kT0) {}

  Bytes Send(const Bytes& frame) {
    inst.Receive(frame, now);
    return TakeDue();
  }
  Bytes TakeDue(std::size_t max = 1 << 16) {
    Bytes out(max);
    const std::size_t n = inst.CopyDueOutput(now, out);
    inst.ConsumeOutput(n, now);
    out.resize(n);
    return out;
  }

  Instrument inst;
  TimePoint now = kT0;
};

const Bytes kAck = B({0xA6});

TEST(InstrumentCommandTest, RepliesOfTheCommandTable) {
  struct Case {
    const char* name;
    Bytes frame;
    Bytes reply;
  } cases[] = {
      {"probe", B({0x65}), kAck},
      {"NUL before a frame is skipped", B({0x00, 0x65}), kAck},
      {"keep-alive is for the relay unit", B({0xBD}), {}},
      {"serial number", B({0x24, 0x0D}), Cat(B({0x0C}), B("SN42\0\0\0\0"sv))},
      {"network serial query with its NUL", B({0x24, 0x0D, 0x00}), Cat(B({0x0C}), B("SN42\0\0\0\0"sv))},
      {"lock state", B({0x22, 0x0D}), B({0x22, '0', 0x0D})},
      {"start", B({0x2A, 0x0D}), kAck},
      {"reset", B({0x23, 0x0D}), kAck},
      {"stop", B({0x2B, 0x0D}), kAck},
      {"show reading", B({0x21, '2', 0x0D}), kAck},
      {"reset total", B({0x2C, 0x0D}), kAck},
      {"closing", B({0x26, 0x0D}), kAck},
      {"end of write group", B({0x14, 'm', '0', 0x0D}), kAck},
      {"digit write", B({0x14, 'N', 'o', 0x0D}), kAck},
      {"value write", Cat(B({0x14, 'K'}), B("0002500050\r")), kAck},
      {"value write with a bad digit", Cat(B({0x14, 'K'}), B("00025x0050\r")), B({0x15})},
      {"value write of a digit parameter", Cat(B({0x14, 'H'}), B("0000000250\r")), B({0x15})},
      {"digit write of a value parameter", B({0x14, 'K', '1', 0x0D}), B({0x15})},
      {"write of an unknown code", B({0x14, '9', '1', 0x0D}), {}},
      {"Wi-Fi name", Cat(B({0xC0}), B("plant-net\r")), kAck},
      {"go-on outside a stream", B({0xA6, 0x0D}), {}},
      {"stop outside a stream", B({0xAA, 0x0D}), {}},
      {"unknown frame", B({0x30, 0x0D}), {}},
      {"settings read of another kind", B({0x20, 'Q', 0x0D}), {}},
  };
  for (const Case& c : cases) {
    InstrumentConfig config;
    config.serial_number = "SN42";
    Bench b(config);
    EXPECT_EQ(b.Send(c.frame), c.reply) << c.name;
  }
}

TEST(InstrumentCommandTest, WritesAreStoredAndTheSerialNumberKeepsEightCharacters) {
  Bench b;
  ASSERT_EQ(b.Send(B({0x14, 'N', 'o', 0x0D})), kAck);
  ASSERT_EQ(b.Send(B({0x14, ':', '0', 0x0D})), kAck);
  ASSERT_EQ(b.Send(Cat(B({0x14, 'K'}), B("0002500050\r"))), kAck);
  ASSERT_EQ(b.Send(Cat(B({0x0C}), B("ABCDEFGHIJ\r"))), kAck);

  const SettingsStore s = b.inst.Settings();
  EXPECT_EQ(s.Digit('N'), 63);
  EXPECT_EQ(s.Digit(':'), 0);
  EXPECT_DOUBLE_EQ(s.Number('K'), 250.0);
  EXPECT_EQ(b.Send(B({0x24, 0x0D})), Cat(B({0x0C}), B("ABCDEFGH")));
}

TEST(InstrumentCommandTest, WifiFramesAreKeptAndTheAddressMayHoldCarriageReturns) {
  Bench b;
  ASSERT_EQ(b.Send(Cat(B({0xC2}), B("50111\r"))), kAck);
  // 13.10.0.13: the first and last address bytes are 0x0D.
  ASSERT_EQ(b.Send(B({0xC3, 0x0D, 0x0A, 0x00, 0x0D, 0x0D})), kAck);
  ASSERT_EQ(b.Send(Cat(B({0xC6}), B("1121\r"))), kAck);

  const auto texts = b.inst.WifiTexts();
  EXPECT_EQ(texts.at(0xC2), "50111");
  EXPECT_EQ(texts.at(0xC3), std::string("\x0D\x0A\x00\x0D", 4));
  EXPECT_EQ(texts.at(0xC6), "1121");
  EXPECT_EQ(texts.count(0xC0), 0u);
}

TEST(InstrumentCommandTest, LockReply) {
  struct Case {
    const char* name;
    int state;
    bool bad_lead;
    bool running;
    Bytes reply;
  } cases[] = {
      {"unlocked", 0, false, false, B({0x22, '0', 0x0D})},
      {"unlocked but a batch runs", 0, false, true, B({0x22, '1', 0x0D})},
      {"control not enabled", 4, false, true, B({0x22, '4', 0x0D})},
      {"digit out of range", 7, false, false, B({0x22, '7', 0x0D})},
      {"wrong lead byte", 0, true, false, B({0x23, '0', 0x0D})},
  };
  for (const Case& c : cases) {
    InstrumentConfig config;
    config.lock_state = c.state;
    config.lock_bad_lead = c.bad_lead;
    Bench b(config);
    if (c.running) {
      ASSERT_EQ(b.Send(B({0x2A, 0x0D})), kAck);
    }
    EXPECT_EQ(b.Send(B({0x22, 0x0D})), c.reply) << c.name;
  }
}

TEST(InstrumentCommandTest, BatchRunningAtPowerUpCountsAndStops) {
  InstrumentConfig config;
  config.batch_running = true;
  config.frequency_hz = 10;
  config.settings = {{'K', "1000"}};
  Bench b(config);
  EXPECT_EQ(b.inst.Readings(b.now).status, BatchStatus::kBatch);
  EXPECT_EQ(b.Send(B({0x22, 0x0D})), B({0x22, '1', 0x0D}));  // running reads as locked
  b.now += std::chrono::seconds(2);
  EXPECT_EQ(b.inst.Readings(b.now).count, (Scaled{2000, 2}));  // 20 pulses since power-up
  ASSERT_EQ(b.Send(B({0x2B, 0x0D})), kAck);
  EXPECT_EQ(b.inst.Readings(b.now).status, BatchStatus::kStopped);
}

// With restart_after_s the next batch begins that long after a reading
// stream first showed End: the tool sees End, then a new batch from 0.
TEST(InstrumentCommandTest, ABatchAtEndStartsAgainAfterTheOperatorsPause) {
  InstrumentConfig config;
  config.batch_running = true;
  config.frequency_hz = 10;
  config.settings = {{'K', "1"}, {'H', "1"}, {'J', "0"}};  // 1.0 at 0.1 a pulse: End after 1 s
  config.restart_after_s = 2;
  Bench b(config);
  const auto status = [&b] {
    const Bytes stream = b.Send(B({0x27, 0x0D}));
    return stream.size() > 2 ? static_cast<BatchStatus>(stream[2] - '0') : BatchStatus{};
  };
  EXPECT_EQ(status(), BatchStatus::kBatch);
  b.now += std::chrono::milliseconds(1500);
  EXPECT_EQ(status(), BatchStatus::kEnd);  // first seen at End now
  b.now += std::chrono::milliseconds(1500);
  EXPECT_EQ(status(), BatchStatus::kEnd);  // the pause is not over
  b.now += std::chrono::milliseconds(600);
  EXPECT_EQ(status(), BatchStatus::kBatch);
  EXPECT_EQ(b.inst.Readings(b.now).count, (Scaled{0, 1}));
}

TEST(InstrumentFaultTest, NoReplyLeavesTheFrameUnheardForTheNextNFrames) {
  InstrumentConfig config;
  config.faults.no_reply = true;
  config.faults.no_reply_command = 0x2A;
  config.faults.no_reply_frames = 2;
  Bench b(config);
  EXPECT_EQ(b.Send(B({0x22, 0x0D})), B({0x22, '0', 0x0D}));  // other commands answered
  EXPECT_EQ(b.Send(B({0x2A, 0x0D})), Bytes{});
  EXPECT_EQ(b.Send(B({0x2A, 0x0D})), Bytes{});
  EXPECT_EQ(b.inst.Readings(b.now).status, BatchStatus::kReset);  // not started
  EXPECT_EQ(b.Send(B({0x2A, 0x0D})), kAck);
  EXPECT_EQ(b.inst.Readings(b.now).status, BatchStatus::kBatch);
}

TEST(InstrumentFaultTest, NoReplyForAWhileCountsFromTheFirstFrameItSilences) {
  Bench b;
  b.now += std::chrono::seconds(5);  // the time before the first lock query does not count
  b.inst.SetFaults({.no_reply = true, .no_reply_command = 0x22, .no_reply_for = milliseconds(300)});
  EXPECT_EQ(b.Send(B({0x22, 0x0D})), Bytes{});
  EXPECT_EQ(b.Send(B({0x65})), kAck);
  b.now += milliseconds(299);
  EXPECT_EQ(b.Send(B({0x22, 0x0D})), Bytes{});
  b.now += milliseconds(1);
  EXPECT_EQ(b.Send(B({0x22, 0x0D})), B({0x22, '0', 0x0D}));
  EXPECT_FALSE(b.inst.GetFaults().no_reply);
  EXPECT_EQ(b.Send(B({0x22, 0x0D})), B({0x22, '0', 0x0D}));
}

TEST(InstrumentFaultTest, WrongFirstByteRefusalAndDelay) {
  Bench b;
  b.inst.SetFaults({.wrong_first_byte = true, .wrong_first_byte_command = 0x24});
  EXPECT_EQ(b.Send(B({0x65})), kAck);
  const Bytes serial = b.Send(B({0x24, 0x0D}));
  ASSERT_EQ(serial.size(), 9u);
  EXPECT_NE(serial[0], 0x0C);

  b.inst.SetFaults({.refused_code = 'G'});
  EXPECT_EQ(b.Send(Cat(B({0x14, 'G'}), B("2000000000\r"))), B({0x15}));
  EXPECT_DOUBLE_EQ(b.inst.Settings().Number('G'), 1.0);  // not stored

  b.inst.SetFaults({.reply_delay = milliseconds(40)});
  EXPECT_EQ(b.Send(B({0x65})), Bytes{});
  ASSERT_TRUE(b.inst.NextOutputTime());
  EXPECT_EQ(*b.inst.NextOutputTime(), b.now + milliseconds(40));
  b.now += milliseconds(40);
  EXPECT_EQ(b.TakeDue(), kAck);
}

TEST(InstrumentFaultTest, FloodPrecedesTheReplyOnce) {
  Bench b;
  b.inst.SetFaults({.flood_bytes = 2500});
  const Bytes first = b.Send(B({0x22, 0x0D}));
  ASSERT_EQ(first.size(), 2503u);
  EXPECT_EQ(std::count(first.begin(), first.end() - 3, 0xA6), 0);
  EXPECT_EQ(Bytes(first.end() - 3, first.end()), B({0x22, '0', 0x0D}));
  EXPECT_EQ(b.Send(B({0x65})), kAck);
}

TEST(InstrumentFaultTest, GarbageReplacesTheChosenRecord) {
  Bench b;
  b.inst.SetFaults({.garbage = Garbage::kSettings, .garbage_index = 1});
  EXPECT_EQ(b.Send(B({0x20, 'P', 0x0D})), B({0x14, '2', '0'}));
  EXPECT_EQ(b.Send(B({0xA6, 0x0D})), B({0x14, 'Z', '0'}));

  b.inst.SetFaults({.garbage = Garbage::kValue});
  b.inst.SetPresent("G");
  ASSERT_EQ(b.Send(B({0x20, 'P', 0x0D})), B({0x14, 'G', '0'}));
  const Bytes value = b.Send(B({0xA6, 0x0D}));
  ASSERT_EQ(value.size(), 11u);
  EXPECT_NE(value[0], 'G');

  b.inst.SetFaults({.garbage = Garbage::kReadings, .garbage_index = 2});
  const Bytes readings = b.Send(B({0x27, 0x0D}));
  ASSERT_EQ(readings.size(), 72u);
  EXPECT_EQ(readings[24], 'x');
  EXPECT_EQ(readings[0], '0');
}

TEST(InstrumentFaultTest, StallCutsTheStreamButNotTheNextCommand) {
  Bench b;
  b.inst.SetFaults({.stall_after = 4});
  EXPECT_EQ(b.Send(B({0x20, 'P', 0x0D})), B({0x14, '2', '0'}));
  EXPECT_EQ(b.Send(B({0xA6, 0x0D})), B({0x14}));
  EXPECT_EQ(b.Send(B({0xA6, 0x0D})), Bytes{});
  EXPECT_EQ(b.Send(B({0x22, 0x0D})), B({0x22, '0', 0x0D}));
  EXPECT_FALSE(b.inst.HangUpDue());

  b.inst.SetFaults({.hangup_after = 14});
  EXPECT_EQ(b.Send(B({0x27, 0x0D})).size(), 14u);
  EXPECT_TRUE(b.inst.HangUpDue());
  EXPECT_FALSE(b.inst.HangUpInPlaceOfReply());  // the 14 bytes are still to be read
}

TEST(InstrumentFaultTest, HangUpOnAFrameLeavesItUnansweredAndUnstored) {
  Bench b;
  b.inst.SetFaults({.hangup_command = 0x14});
  EXPECT_EQ(b.Send(B({0x22, 0x0D})), B({0x22, '0', 0x0D}));
  EXPECT_FALSE(b.inst.HangUpDue());
  EXPECT_EQ(b.Send(Cat(B({0x14, 'K'}), B("0002500050\r"))), Bytes{});
  EXPECT_TRUE(b.inst.HangUpDue());
  EXPECT_TRUE(b.inst.HangUpInPlaceOfReply());
  EXPECT_DOUBLE_EQ(b.inst.Settings().Number('K'), 100.0);
}

// Raw fields at power-up: eight digits in a layout no text gives, and
// bytes that are not digits, sent in the settings stream as they are.
TEST(InstrumentCommandTest, ConfiguredFieldsAreHeldByteForByte) {
  const ValueField eightDigits{'9', '9', '9', '9', '9', '9', '9', '9', '3', '1'};
  const ValueField notDigits{'1', '2', '?', '4', '5', '6', '7', '8', '3', '0'};
  InstrumentConfig config;
  config.present_codes = "KJ";
  config.settings = {{'K', "250"}};
  config.fields = {{'K', eightDigits}, {'J', notDigits}};
  Bench b(config);
  EXPECT_EQ(b.inst.Settings().Field('K'), eightDigits);
  ASSERT_EQ(b.Send(B({0x20, 'P', 0x0D})), B({0x14, 'K', '0'}));
  EXPECT_EQ(b.Send(B({0xA6, 0x0D})), Cat(B({'K'}), Bytes(eightDigits.begin(), eightDigits.end())));
  ASSERT_EQ(b.Send(B({0xA6, 0x0D})), B({0x14, 'J', '0'}));
  EXPECT_EQ(b.Send(B({0xA6, 0x0D})), Cat(B({'J'}), Bytes(notDigits.begin(), notDigits.end())));

  InstrumentConfig digitCode;
  digitCode.fields = {{'N', eightDigits}};
  EXPECT_THROW(Instrument(digitCode, kT0), std::invalid_argument);
}

ValueField Field(std::string_view ten) {
  ValueField f;
  std::copy_n(ten.begin(), f.size(), f.begin());
  return f;
}

// Walks a settings stream to its end: each record, and after a value
// parameter's record the value reply, keyed by code.
std::map<char, Bytes> ReadStream(Bench& b) {
  std::map<char, Bytes> records;
  Bytes record = b.Send(B({0x20, 'P', 0x0D}));
  while (record.size() == 3 && record[1] != 'm') {
    const char code = static_cast<char>(record[1]);
    records[code] = record;
    record = b.Send(B({0xA6, 0x0D}));
    if (record.size() == 11) {
      records[code] = record;
      record = b.Send(B({0xA6, 0x0D}));
    }
  }
  EXPECT_EQ(record, B({0x14, 'm', '0'}));
  return records;
}

// Digits beyond what the tool offers and fields a tool cannot have written
// are reported byte for byte, and they survive into an instrument built from
// the first one's store (one plugged in again).
TEST(InstrumentStreamTest, OddSettingsAreReportedAsStored) {
  InstrumentConfig config;
  config.settings = {{'2', "5"}, {'N', "80"}, {'H', "9"}, {'D', "7"}, {'C', "25"}, {'?', "8"}, {'F', "1"}};
  Bench first(config);
  ASSERT_TRUE(first.inst.SetField('J', Field("AB00000050"), first.now));
  ASSERT_TRUE(first.inst.SetField('K', Field("9999999991"), first.now));
  EXPECT_FALSE(first.inst.SetField('H', Field("0000000050"), first.now));  // a digit parameter

  InstrumentConfig again;
  again.store = first.inst.Settings();
  Bench second(again);
  for (Bench* b : {&first, &second}) {
    const std::map<char, Bytes> records = ReadStream(*b);
    const std::pair<char, Bytes> expected[] = {
        {'2', B({0x14, '2', '5'})},  {'N', B({0x14, 'N', '0' + 80})}, {'H', B({0x14, 'H', '9'})},
        {'D', B({0x14, 'D', '7'})},  {'C', B({0x14, 'C', '0' + 25})}, {'?', B({0x14, '?', '8'})},
        {'F', B({0x14, 'F', '1'})},  {'J', Cat(B({'J'}), B("AB00000050"))}, {'K', Cat(B({'K'}), B("9999999991"))},
    };
    for (const auto& [code, record] : expected) EXPECT_EQ(records.at(code), record) << code;
  }
}

TEST(InstrumentStreamTest, AnOddReadingFieldReplacesOneRecordsValue) {
  Bench b;
  b.inst.SetFaults({.odd_reading = Faults::OddReading{'4', {'1', '2', 'x', '4', ':', '6', '7', '8', '2', '0'}}});
  const Bytes readings = b.Send(B({0x27, 0x0D}));
  ASSERT_EQ(readings.size(), 72u);
  EXPECT_EQ(Bytes(readings.begin() + 12, readings.begin() + 24), Cat(B("04"), B("12x4:67820")));
  EXPECT_EQ(readings[0], '0');
  EXPECT_EQ(readings[13], '4');
  EXPECT_EQ(readings[25], '3');  // the count keeps its own value
  EXPECT_NE(Bytes(readings.begin() + 26, readings.begin() + 36), B("12x4:67820"));
}

TEST(InstrumentStreamTest, StopCodeCutsTheRestOfAReadingStream) {
  Bench b;
  b.inst.Receive(B({0x27, 0x0D}), b.now);
  Bytes out(30);
  ASSERT_EQ(b.inst.CopyDueOutput(b.now, out), 30u);
  b.inst.ConsumeOutput(16, b.now);  // one record and a bit are on the wire
  b.inst.Receive(B({0xAA, 0x0D}), b.now);
  EXPECT_EQ(b.TakeDue(), Bytes{});
}

}  // namespace
}  // namespace sim
