// kessor-cli target, batch and restore as writes: what the target field
// takes, and how a write that does not go through is reported.

#include <cmath>

#include "tests/cli/cli_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr double kNothingWritten = NAN;

class WriteTest : public CliTest {
 protected:
  // An instrument with its batch decimal places and faults; the one the
  // command finds.
  sim::PtyInstrument& PlugWith(const std::string& places, const sim::Faults& faults = {}) {
    sim::InstrumentConfig config;
    config.settings = {{'H', places}};
    config.faults = faults;
    return Plug("10000001", config);
  }

  static bool WroteParameter(sim::PtyInstrument& instrument) { return instrument.WaitForLog(" rx 14 ", 0ms); }

  void WriteFile(const QString& name, const QByteArray& text) {
    QFile file(folder.path() + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
};

// The typed target against the batch quantity field in the instrument's
// decimal places: rounding to them is accepted and the value written is
// said; a value the field cannot hold, or text that is not a number, is
// refused naming the largest target that fits, and nothing is written.
TEST_F(WriteTest, TargetIsCheckedAgainstItsField) {
  struct Case {
    const char* value;
    const char* places;
    int status;
    QString said;
    double held;  // the batch quantity afterwards; NaN: left as it was
  };
  const Case cases[] = {
      {"1234.567", "2", 0, "Wrote target 1234.57 to 10000001", 1234.57},
      {"9999.99", "2", 0, "Wrote target 9999.99 to 10000001", 9999.99},
      {"-5", "2", 0, "Wrote target -5.00 to 10000001", -5.0},
      {"-999.99", "2", 0, "Wrote target -999.99 to 10000001", -999.99},
      {"123456", "0", 0, "Wrote target 123456 to 10000001", 123456.0},
      {"-0.5", "2", 0, "Wrote target -0.50 to 10000001", -0.5},
      // The field has no negative zero: what it holds is said.
      {"-0", "2", 0, "Wrote target 0.00 to 10000001", 0.0},
      {"-0.001", "2", 0, "Wrote target 0.00 to 10000001", 0.0},
      {"123456.7", "2", 1, "the largest target that fits is 9999.99", kNothingWritten},
      {"99999999", "2", 1, "the largest target that fits is 9999.99", kNothingWritten},
      {"-9999.99", "2", 1, "the largest target that fits is 9999.99", kNothingWritten},
      {"1234567", "0", 1, "the largest target that fits is 999999", kNothingWritten},
      {"100000", "1", 1, "the largest target that fits is 99999.9", kNothingWritten},
      {"twelve", "2", 1, "not a number", kNothingWritten},
      {"12,5", "2", 1, "the largest target that fits is 9999.99", kNothingWritten},
      // The display shows at most six decimals; more cannot be meant.
      {"12.5", "9", 1, "decimal places", kNothingWritten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " at " + c.places + " places");
    sim::PtyInstrument& instrument = PlugWith(c.places);
    Outcome outcome = Cli({"target", c.value});
    EXPECT_EQ(outcome.status, c.status) << outcome.err.toStdString();
    if (c.status == 0) {
      EXPECT_EQ(outcome.out.toStdString(), (c.said + "\n").toStdString());
      EXPECT_DOUBLE_EQ(instrument.Settings().Number('K'), c.held);
    } else {
      ExpectOneErrorLine(outcome);
      EXPECT_TRUE(outcome.err.contains(c.said)) << outcome.err.toStdString();
      EXPECT_TRUE(outcome.err.contains("nothing was written")) << outcome.err.toStdString();
      EXPECT_FALSE(WroteParameter(instrument));
      EXPECT_DOUBLE_EQ(instrument.Settings().Number('K'), 100.0);
    }
    instruments.clear();
  }
}

TEST_F(WriteTest, BatchCommandsSayWhatWasDone) {
  const std::pair<const char*, QString> cases[] = {
      {"start", "Started the batch on 10000001\n"},
      {"stop", "Stopped the batch on 10000001\n"},
      {"reset", "Reset the batch on 10000001\n"},
  };
  PlugWith("2");
  for (const auto& [action, said] : cases) {
    SCOPED_TRACE(action);
    Outcome outcome = Cli({"batch", action});
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    EXPECT_EQ(outcome.out.toStdString(), said.toStdString());
  }
}

// A write the instrument does not answer, or that loses the instrument, is
// not called a refusal: the operator is to look at the cable, not at the
// value. Only the instrument's own refusal is one.
TEST_F(WriteTest, AWriteThatDoesNotGoThroughSaysWhy) {
  sim::Faults silentWrites;
  silentWrites.no_reply = true;
  silentWrites.no_reply_command = 0x14;
  sim::Faults pulledOnWrite;
  pulledOnWrite.hangup_command = 0x14;
  sim::Faults refusedTarget;
  refusedTarget.refused_code = 'K';
  sim::Faults silentStart;
  silentStart.no_reply = true;
  silentStart.no_reply_command = 0x2A;
  sim::Faults pulledOnReset;
  pulledOnReset.hangup_command = 0x23;

  const QStringList restore = {"restore", "changed.txt", "--yes"};
  struct Case {
    const char* what;
    QStringList arguments;
    sim::Faults faults;
    int status;
    QString said;
  };
  const Case cases[] = {
      {"target, silent", {"target", "12.5"}, silentWrites, 3,
       "target 12.50 not written: the instrument is not answering"},
      {"target, pulled", {"target", "12.5"}, pulledOnWrite, 3,
       "target 12.50 not written: the instrument was disconnected"},
      {"target, refused", {"target", "12.5"}, refusedTarget, 1, "the instrument refused target 12.50"},
      {"batch start, silent", {"batch", "start"}, silentStart, 3, "the instrument is not answering"},
      {"batch reset, pulled", {"batch", "reset"}, pulledOnReset, 3, "the instrument was disconnected"},
      {"restore, silent", restore, silentWrites, 3,
       "K (batch quantity) and the rest were not written: the instrument is not answering"},
      {"restore, pulled", restore, pulledOnWrite, 3,
       "K (batch quantity) and the rest were not written: the instrument was disconnected"},
  };
  WriteFile("changed.txt", "K\tbatch quantity\t250\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlugWith("2", c.faults);
    Outcome outcome = Cli(c.arguments);
    EXPECT_EQ(outcome.status, c.status) << outcome.err.toStdString();
    ExpectOneErrorLine(outcome);
    EXPECT_TRUE(outcome.err.contains(c.said)) << outcome.err.toStdString();
    if (c.status != 1) {
      EXPECT_FALSE(outcome.err.contains("refused")) << outcome.err.toStdString();
      EXPECT_FALSE(outcome.err.contains("did not accept")) << outcome.err.toStdString();
    }
    instruments.clear();
  }
}

// No answer to the lock query is no lock state: not "locked", and nothing
// is sent after it.
TEST_F(WriteTest, AnUnansweredLockQueryIsNoInstrument) {
  sim::Faults silentLock;
  silentLock.no_reply = true;
  silentLock.no_reply_command = 0x22;
  const QStringList cases[] = {
      {"target", "12.5"},
      {"batch", "start"},
      {"batch", "stop"},
      {"restore", "changed.txt", "--yes"},
  };
  WriteFile("changed.txt", "K\tbatch quantity\t250\n");
  for (const QStringList& arguments : cases) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    sim::PtyInstrument& instrument = PlugWith("2", silentLock);
    Outcome outcome = Cli(arguments);
    EXPECT_EQ(outcome.status, 3) << outcome.err.toStdString();
    ExpectOneErrorLine(outcome);
    EXPECT_TRUE(outcome.err.contains("the instrument did not answer the lock query")) << outcome.err.toStdString();
    EXPECT_FALSE(outcome.err.contains("locked")) << outcome.err.toStdString();
    EXPECT_FALSE(WroteParameter(instrument));
    EXPECT_FALSE(instrument.WaitForLog("rx 2A", 0ms));
    EXPECT_FALSE(instrument.WaitForLog("rx 2B", 0ms));
    instruments.clear();
  }
}

}  // namespace
