// kessor-cli subcommands list, watch, backup, diff, batch and target.

#include <signal.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <fstream>

#include "kessor_version.h"
#include "tests/cli/cli_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST_F(CliTest, ListShowsEveryInstrumentAsTextAndJson) {
  Plug("10000001");
  Plug("10000002");

  Outcome text = Cli({"list"});
  ASSERT_EQ(text.status, 0) << text.err.toStdString();
  QStringList lines = text.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << text.out.toStdString();
  // Port, device, serial number, friendly name (a new serial number is its
  // own friendly name).
  EXPECT_EQ(lines[0].section('\t', 2), "10000001\t10000001");
  EXPECT_EQ(lines[1].section('\t', 2), "10000002\t10000002");
  EXPECT_TRUE(lines[0].startsWith("COM"));

  Outcome json = Cli({"list", "--json"});
  ASSERT_EQ(json.status, 0) << json.err.toStdString();
  QJsonArray list = QJsonDocument::fromJson(json.out.toUtf8()).array();
  ASSERT_EQ(list.size(), 2) << json.out.toStdString();
  EXPECT_EQ(list[0].toObject()["serial"].toString(), "10000001");
  EXPECT_EQ(list[1].toObject()["name"].toString(), "10000002");
  EXPECT_TRUE(list[1].toObject()["device"].toString().contains("kessor-usb/ports"));
}

TEST_F(CliTest, WatchWritesTheHeaderAndOneLinePerReading) {
  sim::PtyInstrument& instrument = Plug("10000001");

  Outcome outcome = Cli({"watch", "--count", "3", "--interval", "20", "--csv", "readings.csv"});
  ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
  QStringList lines = FileLines("readings.csv");
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], kCsvHeader);
  for (int i = 1; i < lines.size(); ++i) EXPECT_TRUE(kCsvLine.match(lines[i]).hasMatch()) << lines[i].toStdString();
  EXPECT_TRUE(instrument.WaitForLog("rx 26 0D", 1s));  // the closing frame, as the window ends
}

// A batch that ends while watch polls is kept in the folder's Batches.db,
// with the settings read when watch found it running.
TEST_F(CliTest, WatchKeepsABatchThatEndsWhileItWatches) {
  sim::InstrumentConfig config;
  config.batch_running = true;
  config.frequency_hz = 10;
  config.settings = {{'K', "10"}, {'H', "1"}};
  Plug("10000001", config);
  const Outcome watched = Cli({"watch", "--count", "25", "--interval", "100", "--json"});
  ASSERT_EQ(watched.status, 0) << watched.err.toStdString();
  const Outcome listed = Cli({"batches", "--json"});
  ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
  const QJsonArray records = QJsonDocument::fromJson(listed.out.toUtf8()).array();
  ASSERT_EQ(records.size(), 1) << listed.out.toStdString();
  const QJsonObject record = records[0].toObject();
  EXPECT_EQ(record["ending"].toString(), "completed");
  EXPECT_EQ(record["count"].toString(), "10.0");
  EXPECT_EQ(record["program"].toString(), "kessor-cli watch");
  EXPECT_EQ(record["settings"].toObject()["decimal_places"].toString(), "1");
}

TEST_F(CliTest, WatchStoppedWithCtrlCLeavesACompleteFile) {
  sim::PtyInstrument& instrument = Plug("10000001");
  QProcess process;
  Start(process, {"watch", "--interval", "20", "--csv", "readings.csv"});

  // Three polls seen by the instrument, then Ctrl+C, which may land in the
  // middle of an exchange.
  std::size_t from = 0;
  for (int poll = 0; poll < 3; ++poll) {
    ASSERT_TRUE(instrument.WaitForLog("rx 27 0D", 5s, from));
    std::vector<std::string> log = instrument.Log().Lines();
    while (from < log.size() && log[from].find("rx 27 0D") == std::string::npos) ++from;
    ++from;
  }
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  ASSERT_TRUE(process.waitForFinished(kProgramTimeoutMs));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

  QStringList lines = FileLines("readings.csv");
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[0], kCsvHeader);
  for (int i = 1; i < lines.size(); ++i) EXPECT_TRUE(kCsvLine.match(lines[i]).hasMatch()) << lines[i].toStdString();
}

TEST_F(CliTest, BackupComparesEqualToItsInstrumentAndShowsAChangedParameter) {
  Plug("10000001");
  sim::InstrumentConfig changed;
  changed.settings = {{'K', "250"}};
  Plug("10000002", changed);

  Outcome backup = Cli({"backup", "10000001", "-o", "first.txt"});
  ASSERT_EQ(backup.status, 0) << backup.err.toStdString();
  QStringList lines = FileLines("first.txt");
  EXPECT_TRUE(lines.contains("# serial number: 10000001"));
  EXPECT_TRUE(lines.contains("# friendly name: 10000001"));
  EXPECT_TRUE(lines.contains("K\tbatch quantity\t100")) << lines.join('\n').toStdString();

  Outcome same = Cli({"diff", "first.txt", "10000001"});
  EXPECT_EQ(same.status, 0) << same.out.toStdString() << same.err.toStdString();
  EXPECT_TRUE(same.out.isEmpty());

  Outcome differ = Cli({"diff", "first.txt", "10000002"});
  EXPECT_EQ(differ.status, 1) << differ.err.toStdString();
  EXPECT_EQ(differ.out.toStdString(), "< K\tbatch quantity\t100\n> K\tbatch quantity\t250\n");

  // Instrument against instrument, by friendly name and by port.
  Outcome live = Cli({"diff", "10000001", "COM2"});
  EXPECT_EQ(live.status, 1) << live.err.toStdString();
  EXPECT_EQ(live.out, differ.out);
}

// The lock rule: a locked instrument refuses, with the reason, and gets no
// command; an unlocked one gets it.
TEST_F(CliTest, BatchCommandsFollowTheLockRule) {
  struct Case {
    QStringList arguments;
    const char* frame;
  };
  const Case cases[] = {
      {{"batch", "start"}, "rx 2A 0D"},
      {{"batch", "reset"}, "rx 23 0D"},
      {{"target", "12.5"}, "rx 14 4B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    sim::InstrumentConfig locked;
    locked.lock_state = 2;
    sim::PtyInstrument& instrument = Plug("20000001", locked);
    Outcome refused = Cli(c.arguments);
    EXPECT_EQ(refused.status, 1);
    ExpectOneErrorLine(refused);
    EXPECT_TRUE(refused.err.contains("locked")) << refused.err.toStdString();
    EXPECT_FALSE(instrument.WaitForLog(c.frame, 0ms));
    instrument.Stop();

    sim::PtyInstrument& open = Plug("20000002");
    Outcome done = Cli(c.arguments);
    EXPECT_EQ(done.status, 0) << done.err.toStdString();
    EXPECT_TRUE(open.WaitForLog(c.frame, 1s));
    open.Stop();
  }
}

TEST_F(CliTest, TargetIsWrittenInTheBatchDecimalPlaces) {
  Plug("10000001");
  ASSERT_EQ(Cli({"target", "12.5"}).status, 0);
  Outcome backup = Cli({"backup"});
  EXPECT_TRUE(backup.out.contains("K\tbatch quantity\t12.5\n")) << backup.out.toStdString();
}

TEST_F(CliTest, StoppingARunningBatchIsAllowed) {
  Plug("10000001");
  ASSERT_EQ(Cli({"batch", "start"}).status, 0);
  Outcome start = Cli({"batch", "start"});
  EXPECT_EQ(start.status, 1);
  EXPECT_TRUE(start.err.contains("batch is in progress")) << start.err.toStdString();
  EXPECT_EQ(Cli({"batch", "stop"}).status, 0);
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
  const QStringList cases[] = {
      {},
      {"frob"},
      {"diff", "a"},
      {"batch", "jump"},
      {"watch", "--count", "0"},
      {"watch", "--interval", "fast"},
      {"list", "--csv", "x.csv"},
      {"watch", "--csv"},
      {"target"},
      {"target", "-x"},
      {"target", "--", "5", "6", "7"},
  };
  for (const QStringList& arguments : cases) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    Outcome outcome = Cli(arguments);
    EXPECT_EQ(outcome.status, 2);
    ExpectOneErrorLine(outcome);
  }
}

// Each command's line of the help names exactly the options the command
// takes, and its usage error repeats that line. Every option is tried on
// every command with no instrument attached: one the line leaves out is a
// usage error, one it names is taken.
TEST_F(CliTest, EachCommandsUsageNamesTheOptionsItTakes) {
  const std::pair<const char*, QStringList> commands[] = {
      {"list", {}},           {"names", {}},         {"watch", {}},
      {"backup", {}},         {"diff", {"a.txt", "b.txt"}}, {"restore", {"a.txt"}},
      {"batch", {"start"}},   {"target", {"5"}},     {"batches", {}}, {"doctor", {}},
  };
  const QStringList options[] = {
      {"--json"},        {"--interval", "100"},   {"--count", "1"},
      {"--csv", "x.csv"}, {"-o", "out.txt"},       {"--mqtt", "mqtt://127.0.0.1:1/plant"},
      {"--wait", "0"},   {"--yes"},               {"--force"},
      {"--forget", "99999999"},
      {"--cafile", "ca.pem"}, {"--cert", "client.pem"},  {"--key", "client.key"},
      {"--password-file", "password.txt"},
      {"--since", "2026-12-01"}, {"--until", "2026-12-01"},
  };
  const QString help = Cli({"--help"}).out;
  for (const auto& [command, positional] : commands) {
    SCOPED_TRACE(command);
    const QRegularExpression lineOfCommand("^  (" + QString(command) + " .*|" + command + ")$",
                                           QRegularExpression::MultilineOption);
    const QString usage = lineOfCommand.match(help).captured(1);
    ASSERT_FALSE(usage.isEmpty()) << help.toStdString();

    Outcome tooMany = Cli(QStringList{command} + positional + QStringList{"a", "b", "c"});
    EXPECT_EQ(tooMany.status, 2);
    EXPECT_TRUE(tooMany.err.contains("usage: kessor-cli " + usage + " (see")) << tooMany.err.toStdString();

    for (const QStringList& option : options) {
      SCOPED_TRACE(option.join(' ').toStdString());
      const bool named = usage.contains("[" + option.front() + "]") || usage.contains("[" + option.front() + " ");
      const Outcome outcome = Cli(QStringList{command} + positional + option);
      EXPECT_EQ(outcome.err.contains("does not apply to " + QString(command)), !named) << outcome.err.toStdString();
      if (!named) {
        EXPECT_EQ(outcome.status, 2);
      }
    }
  }
}

TEST_F(CliTest, VersionIsTheBuildsAndEndsWithZero) {
  const Outcome outcome = Cli({"--version"});
  EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
  EXPECT_EQ(outcome.out, QString("kessor-cli ") + kProgramVersion + "\n");
  EXPECT_TRUE(outcome.err.isEmpty()) << outcome.err.toStdString();
}

// Text an instrument chose, made printable wherever it goes: its serial
// number holds an escape sequence and a formula, and its rate reading's
// field holds padding bytes only (below '0', which a field may hold in
// front of its digits), one of them at the point position.
TEST_F(CliTest, OutsideTextIsPrintableOnTheTerminalAndInertInTheCsv) {
  sim::InstrumentConfig config;
  config.faults.odd_reading =
      sim::Faults::OddReading{'0', {'+', 0x1B, '\t', '-', 0x07, ',', '"', '\r', '7', '0'}};
  Plug("=1+\x1b[2J", config);
  const QString shown = "=1+\\x1B[2J";
  const QString rate = "'+.\\x1B\\x09-\\x07,\"\\x0D";
  // Nothing but printable characters, tabs and line ends.
  auto printable = [](const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint() || c == '\t' || c == '\n'; });
  };
  // A field's text, unquoted; a field that starts like a formula is a number.
  auto fields = [](const QString& line) {
    QStringList out{QString()};
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
      if (line[i] == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') out.last() += line[++i];
      else if (line[i] == '"') quoted = !quoted;
      else if (line[i] == ',' && !quoted) out << QString();
      else out.last() += line[i];
    }
    return out;
  };
  const QRegularExpression number(R"(^-?\d+(\.\d+)?$)");

  Outcome list = Cli({"list"});
  ASSERT_EQ(list.status, 0) << list.err.toStdString();
  EXPECT_TRUE(printable(list.out)) << list.out.toStdString();
  EXPECT_EQ(list.out.trimmed().section('\t', 2), shown + "\t" + shown);

  // Named by the serial number as list shows it.
  Outcome file = Cli({"watch", shown, "--count", "2", "--interval", "20", "--csv", "run.csv"});
  ASSERT_EQ(file.status, 0) << file.err.toStdString();
  EXPECT_TRUE(file.out.isEmpty()) << file.out.toStdString();
  Outcome terminal = Cli({"watch", "--count", "2", "--interval", "20"});
  ASSERT_EQ(terminal.status, 0) << terminal.err.toStdString();
  EXPECT_TRUE(printable(terminal.out)) << terminal.out.toStdString();
  QStringList lines = FileLines("run.csv");
  ASSERT_EQ(lines.size(), 3);
  lines += terminal.out.split('\n', Qt::SkipEmptyParts).mid(1);
  ASSERT_EQ(lines.size(), 5) << terminal.out.toStdString();
  for (const QString& line : lines.mid(1)) {
    SCOPED_TRACE(line.toStdString());
    EXPECT_TRUE(printable(line));
    const QStringList values = fields(line);
    ASSERT_EQ(values.size(), 6);
    EXPECT_EQ(values[4], rate);
    for (const QString& value : values) {
      if (value.startsWith('=') || value.startsWith('+') || value.startsWith('-') || value.startsWith('@')) {
        EXPECT_TRUE(number.match(value).hasMatch()) << value.toStdString();
      }
    }
  }

  Outcome json = Cli({"watch", "--count", "1", "--json"});
  ASSERT_EQ(json.status, 0) << json.err.toStdString();
  EXPECT_EQ(QJsonDocument::fromJson(json.out.toUtf8()).object()["rate"].toString(), rate.mid(1));
}

TEST_F(CliTest, InstrumentChoiceFailures) {
  Outcome none = Cli({"backup"});
  EXPECT_EQ(none.status, 3);
  ExpectOneErrorLine(none);

  Plug("10000001");
  Plug("10000002");
  Outcome two = Cli({"backup"});  // which one is meant is not said
  EXPECT_EQ(two.status, 2);
  ExpectOneErrorLine(two);
  Outcome unknown = Cli({"backup", "Line 9"});
  EXPECT_EQ(unknown.status, 3);
  ExpectOneErrorLine(unknown);
}

// What the settings file holds that cannot be used is said on standard
// error; the command goes on with the default.
TEST_F(CliTest, AnUnusablePortInTheSettingsFileIsToldOnStandardError) {
  Plug("10000001");
  std::ofstream((folder.path() + "/WifiSettings.txt").toStdString(), std::ios::binary)
      << "1110\r\nplant\r\n\r\n65535\r\n127.0.0.1\r\n\r\n\r\n";  // greeting by loopback
  const Outcome outcome = Cli({"list", "--wait", "0"});
  EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
  EXPECT_TRUE(outcome.err.contains("kessor-cli: WifiSettings.txt: the port \"65535\" is not usable; 50111 is used.\n"))
      << outcome.err.toStdString();
  EXPECT_TRUE(outcome.out.contains("10000001")) << outcome.out.toStdString();
}

}  // namespace
