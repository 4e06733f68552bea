// The settings and reading streams, the lock state and parameter writes
// against a simulated instrument on a real pseudo-terminal (and, where the
// bytes must be exact, a scripted relay unit).
#include <gtest/gtest.h>

#include <cstring>

#include "link/conversations.h"
#include "link/exchanges.h"
#include "link/settings_writer.h"
#include "protocol/frames.h"
#include "protocol/instrument_settings.h"
#include "protocol/lock_state.h"
#include "protocol/reading_set.h"
#include "tests/support/relay_pair.h"
#include "tests/support/scripted_unit.h"
#include "tests/support/sim_link_fixture.h"

namespace {

// Turns the simulator's field into the program's ValueBytes, so that EXPECT_EQ can compare the two
// whole. std::copy checks no length: the simulator's field must fit into ValueBytes.
ValueBytes Field(const sim::ValueField& field) {
  ValueBytes bytes;
  std::copy(field.begin(), field.end(), bytes.begin());
  return bytes;
}

// The settings live in the fixture and not in Read, so a test can fill fields beforehand and see
// afterwards which of them the stream left alone.
class SettingsStreamTest : public SimLinkTest {
 protected:
  bool Read() { return ReadSettings(link(), settings); }
  InstrumentSettings settings;
};

TEST_F(SettingsStreamTest, ReadsEveryParameterAndItsPresence) {
  sim::InstrumentConfig config;
  // Only these four are set here. The values for 'A', '?' and 'C' are compared with whatever the
  // simulator's store holds, so the test does not depend on its defaults.
  config.settings = {{'K', "250.5"}, {'4', "1.25"}, {'N', "63"}, {':', "0"}};
  Connect(config);
  ASSERT_TRUE(Read());
  EXPECT_EQ(settings.loaded, 1);
  EXPECT_EQ(settings.endedWithM, 1);
  sim::SettingsStore stored = instrument().Settings();
  EXPECT_EQ(settings.batchQuantity, Field(stored.Field('K')));
  EXPECT_EQ(settings.rateFactor, Field(stored.Field('4')));
  EXPECT_EQ(settings.analogueFullScale, Field(stored.Field('A')));
  EXPECT_EQ(settings.sensitivity, 63);
  EXPECT_EQ(settings.alarm1High, 0);
  EXPECT_EQ(settings.analogueMode, stored.Digit('?'));
  EXPECT_EQ(settings.waitTime, stored.Digit('C'));
  for (uint8_t present : {settings.inputTypePresent, settings.sensitivityPresent, settings.scaleModePresent,
                          settings.batchScalePresent, settings.prebatchPresent, settings.batchCorrectionPresent,
                          settings.totalScalePresent, settings.rateFactorPresent, settings.rateOffsetPresent,
                          settings.alarm1Present, settings.alarm2Present, settings.updateTimePresent,
                          settings.waitTimePresent, settings.analogueOutputPresent,
                          settings.digitalScalingPresent}) {
    EXPECT_EQ(present, 1);
  }
}

TEST_F(SettingsStreamTest, AbsentParametersStayAbsentAndKeepTheirValues) {
  sim::InstrumentConfig config;
  // The stream carries only these two codes. The prebatch quantity is filled with '7' beforehand,
  // so a read that cleared absent parameters would be noticed.
  config.present_codes = "4K";
  Connect(config);
  settings.prebatchQuantity.fill('7');
  ASSERT_TRUE(Read());
  EXPECT_EQ(settings.rateFactorPresent, 1);
  EXPECT_EQ(settings.batchQuantity, Field(instrument().Settings().Field('K')));
  EXPECT_EQ(settings.prebatchPresent, 0);
  EXPECT_EQ(settings.inputTypePresent, 0);
  EXPECT_EQ(settings.prebatchQuantity[0], '7');
}

TEST_F(SettingsStreamTest, StreamStartingWithPChangesNoParameter) {
  sim::InstrumentConfig config;
  config.present_codes = "";
  config.end_with_p = true;
  Connect(config);
  settings.inputType = 3;
  settings.rateFactor.fill('5');
  InstrumentSettings before = settings;
  ASSERT_TRUE(Read());
  EXPECT_EQ(settings.loaded, 1);
  EXPECT_EQ(settings.endedWithM, 0);
  // A successful read sets `loaded` even when no parameter came, so that one field is put back
  // before the whole structure is compared. memcmp suits it only as long as InstrumentSettings
  // holds plain values and no member that owns memory.
  settings.loaded = before.loaded;
  EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0);
  EXPECT_TRUE(Logged("rx A6 0D"));  // the closing go-on
}

// One way for the stream to break, and whether the reader must then send the stop code. The name
// also becomes part of the test's name, so it has to be unique and made of letters and digits.
struct BrokenStream {
  const char* name;
  sim::Faults faults;
  bool stopCodeSent;
};

// The index counts records from zero: in the readings stream, index 1 lets the first record
// through and spoils the second.
sim::Faults WithGarbage(sim::Garbage garbage, size_t index) {
  sim::Faults f;
  f.garbage = garbage;
  f.garbage_index = index;
  return f;
}
sim::Faults Stalled(size_t bytes) {
  sim::Faults f;
  f.stall_after = bytes;
  return f;
}
sim::Faults Silent() {
  sim::Faults f;
  f.no_reply = true;
  return f;
}

// googletest finds this overload by the argument's type and uses it to describe a failing case;
// without it the structure would be printed as raw bytes.
void PrintTo(const BrokenStream& stream, std::ostream* os) { *os << stream.name; }

class BrokenSettingsStream : public SettingsStreamTest,
                             public ::testing::WithParamInterface<BrokenStream> {};

TEST_P(BrokenSettingsStream, EndsWithoutLoadingAndStopsWhereACodeIsDue) {
  Connect();
  // Set only after Connect, so that the link is opened to a sound instrument and the fault meets
  // the settings read alone.
  instrument().SetFaults(GetParam().faults);
  EXPECT_FALSE(Read());
  EXPECT_EQ(settings.loaded, 0);
  if (GetParam().stopCodeSent) {
    EXPECT_TRUE(Logged("rx AA 0D"));
  } else {
    // The log is written at the instrument's end, so a stop code might appear there a little after
    // Read returns. The pause keeps the count of zero from being taken too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(LogCount("rx AA 0D"), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenSettingsStream,
    // Over a serial port a silent instrument still yields the zeroed reply
    // buffer, which is not a record: the read ends without a code.
    ::testing::Values(BrokenStream{"CodeBeyondN", WithGarbage(sim::Garbage::kSettings, 2), true},
                      BrokenStream{"MismatchingValueRecord", WithGarbage(sim::Garbage::kValue, 0), true},
                      BrokenStream{"NoNextRecord", Stalled(3), false},
                      BrokenStream{"NoFirstReply", Silent(), false}),
    [](const auto& info) { return std::string(info.param.name); });

class ReadingStreamTest : public SimLinkTest {
 protected:
  // ReadReadings only takes in a stream, so the request has to go out first. If it cannot be sent,
  // Poll fails without touching the readings.
  bool Poll() {
    const uint8_t frame[] = {kReadingsRequest, kCr, 0};
    if (!SendText(link(), frame, false)) return false;
    return ReadReadings(link(), readings);
  }
  ReadingSet readings;
};

TEST_F(ReadingStreamTest, FillsTheFiveReadings) {
  sim::InstrumentConfig config;
  config.settings = {{'K', "250"}, {'H', "1"}};
  Connect(config);
  ASSERT_TRUE(Poll());
  EXPECT_EQ(readings.batchStatus.text, "Reset");  // as the instrument powers up
  EXPECT_EQ(readings.batchTarget.text, "250.0");
  EXPECT_EQ(readings.batchCount.text, "0.0");
  for (const Reading* r : {&readings.batchStatus, &readings.batchTarget, &readings.batchCount,
                           &readings.rate, &readings.totalCount}) {
    EXPECT_EQ(r->present, 1);
  }
  EXPECT_EQ(link().BusyPoll, 0);
  // Each record is 12 characters long, and the end record follows the five readings: 6 x 12 = 72.
  EXPECT_EQ(link().StreamBytes, 72);  // the next poll awaits the stream whole
}

// The next poll awaits as many bytes as the last stream held; a shorter one
// (another instrument now on the port) is still read whole, and its own
// length is awaited from then on.
TEST_F(ReadingStreamTest, AStreamShorterThanTheLastIsReadWhole) {
  sim::InstrumentConfig config;
  config.rate_reading = false;
  config.total_reading = false;
  Connect(config);
  link().StreamBytes = 72;
  ASSERT_TRUE(Poll());
  EXPECT_EQ(readings.batchCount.present, 1);
  EXPECT_EQ(readings.rate.present, 0);
  // Without rate and total, three readings and the end record remain: 4 x 12 = 48. The second poll
  // then shows that the link works with the new length.
  EXPECT_EQ(link().StreamBytes, 48);
  ASSERT_TRUE(Poll());
  EXPECT_EQ(readings.batchStatus.text, "Reset");
}

TEST_F(ReadingStreamTest, AbsentRateAndTotalKeepTheirText) {
  sim::InstrumentConfig config;
  config.rate_reading = false;
  config.total_reading = false;
  Connect(config);
  // The text outlives a poll that does not bring the reading, so `present`, and not an empty text,
  // tells whether a value is current.
  readings.rate.text = "old";
  ASSERT_TRUE(Poll());
  EXPECT_EQ(readings.rate.present, 0);
  EXPECT_EQ(readings.totalCount.present, 0);
  EXPECT_EQ(readings.rate.text, "old");
  EXPECT_EQ(readings.batchCount.present, 1);
}

TEST_F(ReadingStreamTest, BadRecordIsAnsweredWithTheStopCode) {
  sim::InstrumentConfig config;
  config.faults = WithGarbage(sim::Garbage::kReadings, 1);
  Connect(config);
  EXPECT_FALSE(Poll());
  EXPECT_TRUE(Logged("rx AA 0D"));
  EXPECT_EQ(readings.batchStatus.present, 1);  // the record before it was taken
  // The mark has to be cleared after a broken stream just as after a whole one.
  EXPECT_EQ(link().BusyPoll, 0);
}

// A value field whose digits are not digits ("AB.12") is no reading: the
// record is unusable and the stream is stopped, the slot left as it was.
TEST_F(ReadingStreamTest, AReadingWhoseDigitsAreNotDigitsIsABadRecord) {
  sim::InstrumentConfig config;
  // The '4' picks the target's record, as the checks on batchTarget show. Of the ten characters in
  // its field only 'A' and 'B' are not digits, so nothing else can be the cause of the rejection.
  config.faults.odd_reading = sim::Faults::OddReading{'4', {'0', '0', '0', '0', '0', '0', 'A', 'B', '2', '0'}};
  Connect(config);
  EXPECT_FALSE(Poll());
  EXPECT_TRUE(Logged("rx AA 0D"));
  EXPECT_EQ(readings.batchTarget.present, 0);
  EXPECT_EQ(readings.batchTarget.text, "");
}

// Sends the link's traffic to relay unit 0 instead of a serial port, so that a ScriptedUnit
// decides the exact bytes of each reply. Every test has to build its RelayPair on the same
// Units[0], and before the ScriptedUnit that takes the pair's far end.
class ScriptedStreamTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    link().NetworkMode = 1;
    link().CurrentUnit = 0;
  }
};

TEST_F(ScriptedStreamTest, EndRecordFirstChangesNothing) {
  RelayPair relay(link().Units[0]);
  // The end record alone is a complete stream: the read succeeds, and the rate set beforehand
  // keeps its text.
  ScriptedUnit far(relay.farEnd(), {{"m00000000000"}});
  const uint8_t frame[] = {kReadingsRequest, kCr, 0};
  ASSERT_TRUE(SendText(link(), frame, false));
  ReadingSet readings;
  readings.rate = {"12.5", 1};
  EXPECT_TRUE(ReadReadings(link(), readings));
  EXPECT_EQ(readings.rate.text, "12.5");
  EXPECT_EQ(readings.batchStatus.present, 0);
}

TEST_F(ScriptedStreamTest, UnknownStatusClearsItsPresence) {
  RelayPair relay(link().Units[0]);
  // An unknown status, the target, the end record, split across receives.
  const std::string stream = std::string("027000000000") + "04" "00000123" "3" "0" + "m00000000000";
  // The 36 characters are cut at 13 and 23. The first piece holds the status record and one
  // character of the target, the second the target's next ten, the third its last one and the end
  // record. A reader that took each piece for a record would fail here.
  ScriptedUnit far(relay.farEnd(), {{stream.substr(0, 13), stream.substr(13, 10), stream.substr(23)}});
  const uint8_t frame[] = {kReadingsRequest, kCr, 0};
  ASSERT_TRUE(SendText(link(), frame, false));
  ReadingSet readings;
  readings.batchStatus = {"Batch", 1};
  EXPECT_TRUE(ReadReadings(link(), readings));
  // Unlike a bad record, an unknown status does not end the stream: only its presence goes from 1
  // to 0, the old text stays, and the target after it is still read.
  EXPECT_EQ(readings.batchStatus.present, 0);
  EXPECT_EQ(readings.batchStatus.text, "Batch");
  // The digits 00000123 with 3 decimals make 123 / 1000 = 0.123.
  EXPECT_EQ(readings.batchTarget.text, "0.123");
  EXPECT_EQ(readings.batchTarget.present, 1);
}

TEST_F(ScriptedStreamTest, MissingSettingsRecordFromARelayUnitIsStopped) {
  RelayPair relay(link().Units[0]);
  // The first reply is one record of three characters, which sets inputType to 1; the second is
  // empty, so nothing follows the acknowledgement. The literal is split because "\x1421" would be
  // read as a single hex escape.
  ScriptedUnit far(relay.farEnd(), {{"\x14" "21"}, {}});
  InstrumentSettings settings;
  EXPECT_FALSE(ReadSettings(link(), settings));
  EXPECT_EQ(settings.inputType, 1);
  EXPECT_EQ(settings.loaded, 0);
  // Six bytes are due: 20 50 0D A6 0D AA. They are collected at the far end as they arrive, so the
  // loop gives them up to 100 x 5 ms before the comparison.
  for (int i = 0; i < 100 && far.received().size() < 6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(far.received(), "\x20P\r\xA6\r\xAA");  // request, acknowledgement, stop
}

// Each pair holds the state the simulator is set to report and the result ReadLockState must give.
class LockStateTest : public SimLinkTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(LockStateTest, DecodesTheReplyAndTakesAnythingInvalidAsNoAnswer) {
  sim::InstrumentConfig config;
  config.lock_state = GetParam().first;
  Connect(config);
  EXPECT_EQ(ReadLockState(link()), GetParam().second);
}

// 0 and 2 to 5 come back unchanged; 6, the first value above them, and 9 become kNoAnswer.
INSTANTIATE_TEST_SUITE_P(States, LockStateTest,
                         ::testing::Values(std::pair{0, 0}, std::pair{2, 2}, std::pair{3, 3}, std::pair{4, 4},
                                           std::pair{5, 5}, std::pair{6, kNoAnswer}, std::pair{9, kNoAnswer}));

using SettingsWriterTest = SimLinkTest;

// How a write ends: only an answer other than the acknowledgement is a
// refusal; silence over a serial port (which hands back a cleared reply) is
// not, and neither is a port that went away.
TEST_F(SettingsWriterTest, TellsARefusalFromSilenceAndFromAPulledCable) {
  sim::Faults silent;
  silent.no_reply = true;
  // Limits the silence to parameter writes, so other commands are still answered.
  silent.no_reply_command = kParameterWrite;
  sim::Faults pulled;
  pulled.hangup_command = kParameterWrite;
  sim::Faults refusing;
  refusing.refused_code = 'K';
  const std::pair<sim::Faults, WriteEnd> cases[] = {
      {{}, WriteEnd::kDone},
      {refusing, WriteEnd::kRefused},
      {silent, WriteEnd::kNotAnswering},
      {pulled, WriteEnd::kDisconnected},
  };
  for (const auto& [faults, end] : cases) {
    SCOPED_TRACE(static_cast<int>(end));
    sim::InstrumentConfig config;
    config.faults = faults;
    Connect(config);
    // A new writer for each case, because a writer stops sending after its first failure.
    SettingsWriter writer(link());
    writer.Value(param::kBatchQuantity, ValueBytes{'0', '0', '0', '1', '2', '5', '0', '0', '4', '0'});
    writer.Digit(param::kBatchDecimals, 3);
    // The end has to be known before RefusedCode means anything: after a complete write it still
    // names a code, that of the last frame sent.
    EXPECT_EQ(writer.End(), end);
    // The first frame that did not go through is the one named; none after
    // it is sent.
    EXPECT_EQ(writer.RefusedCode(), end == WriteEnd::kDone ? param::kBatchDecimals : param::kBatchQuantity);
    // This is the decimals frame, the second of the two. It reaches the instrument only if the
    // first one was accepted.
    EXPECT_EQ(LogCount(" rx 14 48"), end == WriteEnd::kDone ? 1u : 0u);
    // Closes this case's port, so that the next Connect starts from a closed link.
    ClosePort(link());
  }
}

using SendFactorTest = SimLinkTest;

TEST_F(SendFactorTest, WriteIsStoredWhenAcceptedAndReportedWhenRefused) {
  sim::InstrumentConfig config;
  // Only 'J' is refused, so one connection shows both outcomes.
  config.faults.refused_code = 'J';
  Connect(config);
  uint8_t field[kValueFieldSize];
  EncodeText(field, "12.5");
  // The code is passed as its distance from '0': 'K' is 75 and '0' is 48, which gives 27, and 'J'
  // gives 26.
  EXPECT_TRUE(SendFactor(link(), 'K' - '0', field));
  EXPECT_EQ(Field(instrument().Settings().Field('K')), (ValueBytes{'0', '0', '0', '1', '2', '5', '0', '0', '4', '0'}));
  EXPECT_FALSE(SendFactor(link(), 'J' - '0', field));
}

}  // namespace
