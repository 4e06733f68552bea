// kessor-cli restore, and the JSON forms of backup and diff.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <map>

#include <sys/stat.h>

#include "tests/cli/cli_fixture.h"

namespace {

using namespace std::chrono_literals;

// The second instrument differs from a default one in a parameter of each
// page; K comes before 7 in the Batch page's order, though not in code
// order.
sim::InstrumentConfig Changed() {
  sim::InstrumentConfig config;
  config.settings = {{'7', "2"}, {'K', "250"}, {'C', "9"}, {'N', "40"}};
  return config;
}

// The order the pages write the changed ones in, each page's group closed
// with 'm'.
const std::string kChangedWrites = "K7mCmNm";

class RestoreTest : public CliTest {
 protected:
  Outcome CliWithInput(const QStringList& arguments, const QByteArray& input) {
    QProcess process;
    Start(process, arguments);
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(kProgramTimeoutMs)) << arguments.join(' ').toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
  }

  void WriteFile(const QString& name, const QByteArray& text) {
    QFile file(folder.path() + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  // The values of a backup file by code, in either form.
  std::map<char, QString> BackupValues(const QString& name) {
    QFile file(folder.path() + "/" + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    const QByteArray text = file.readAll();
    std::map<char, QString> values;
    if (text.trimmed().startsWith('{')) {
      for (const QJsonValue& p : QJsonDocument::fromJson(text).object()["parameters"].toArray())
        values[p.toObject()["code"].toString().toLatin1().at(0)] = p.toObject()["value"].toString();
      return values;
    }
    for (const QString& line : QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts)) {
      const QStringList parts = line.split('\t');
      if (!line.startsWith('#') && parts.size() == 3) values[parts[0].toLatin1().at(0)] = parts[2];
    }
    return values;
  }

  // The code of every parameter write the instrument received, in order
  // ('m' for the closing frame of a group).
  static std::string WrittenCodes(sim::PtyInstrument& instrument) {
    const std::string write = " rx 14 ";
    std::string codes;
    for (const std::string& line : instrument.Log().Lines()) {
      std::size_t at = line.find(write);
      if (at == std::string::npos) continue;
      codes += static_cast<char>(std::stoi(line.substr(at + write.size(), 2), nullptr, 16));
    }
    return codes;
  }
};

// A replacement instrument gets the first one's settings: only what differs
// is written, page by page, and the two then compare equal. The backup may
// be in either form.
TEST_F(RestoreTest, BackupRestoredOntoAnotherInstrumentMakesThemEqual) {
  for (const char* form : {"text", "json"}) {
    SCOPED_TRACE(form);
    sim::PtyInstrument& first = Plug("10000001");
    sim::PtyInstrument& second = Plug("10000002", Changed());
    QStringList backup = {"backup", "10000001", "-o", "first"};
    if (std::string(form) == "json") backup << "--json";
    ASSERT_EQ(Cli(backup).status, 0);

    Outcome restore = Cli({"restore", "first", "10000002", "--yes", "--force"});
    EXPECT_EQ(restore.status, 0) << restore.err.toStdString();
    // The difference, shown first: code, name, what the instrument has, what is written.
    EXPECT_TRUE(restore.out.contains(QRegularExpression(R"(K +batch quantity +250 -> 100\n)")))
        << restore.out.toStdString();
    EXPECT_EQ(WrittenCodes(second), kChangedWrites);

    Outcome diff = Cli({"diff", "10000001", "10000002"});
    EXPECT_EQ(diff.status, 0) << diff.out.toStdString() << diff.err.toStdString();
    first.Stop();
    second.Stop();
    instruments.clear();
  }
}

TEST_F(RestoreTest, RefusedParameterStopsTheRestoreThere) {
  Plug("10000001");
  sim::InstrumentConfig refusing = Changed();
  refusing.faults.refused_code = '7';
  sim::PtyInstrument& second = Plug("10000002", refusing);
  ASSERT_EQ(Cli({"backup", "10000001", "-o", "first.txt"}).status, 0);

  Outcome restore = Cli({"restore", "first.txt", "10000002", "--yes", "--force"});
  EXPECT_EQ(restore.status, 1);
  ExpectOneErrorLine(restore);
  EXPECT_TRUE(restore.err.contains("7 (total scale factor)")) << restore.err.toStdString();
  EXPECT_TRUE(restore.err.contains("rest were not written")) << restore.err.toStdString();
  // K went through; after 7 nothing, not even the Batch group's closing frame.
  EXPECT_EQ(WrittenCodes(second), "K7");
}

// Without --yes the instrument is written only after a yes on standard
// input.
TEST_F(RestoreTest, WritesOnlyAfterAYes) {
  struct Case {
    QByteArray input;
    int status;
    std::string writes;
  };
  const Case cases[] = {
      {"n\n", 1, ""},
      {"", 1, ""},  // end of input
      {"whatever\n", 1, ""},
      {" Yes\n", 0, kChangedWrites},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.toStdString());
    Plug("10000001");
    sim::PtyInstrument& second = Plug("10000002", Changed());
    ASSERT_EQ(Cli({"backup", "10000001", "-o", "first.txt"}).status, 0);

    Outcome restore = CliWithInput({"restore", "first.txt", "10000002", "--force"}, c.input);
    EXPECT_EQ(restore.status, c.status) << restore.err.toStdString();
    EXPECT_TRUE(restore.out.contains("Write 4 parameters to 10000002? [y/N] ")) << restore.out.toStdString();
    if (c.status != 0) {
      ExpectOneErrorLine(restore);
      EXPECT_TRUE(restore.err.contains("nothing was written")) << restore.err.toStdString();
    }
    EXPECT_EQ(WrittenCodes(second), c.writes);
    instruments.clear();
  }
}

// Refusals before anything is written: the file belongs to another
// instrument, the instrument is locked, or a value is not one the pages'
// rules take.
TEST_F(RestoreTest, RefusalsBeforeWritingWriteNothing) {
  struct Case {
    const char* what;
    int lockState;
    QByteArray file;
    QStringList options;
    QStringList said;
  };
  const QByteArray stamped = "# serial number: 10000009\nK\tbatch quantity\t250.000000\n";
  const Case cases[] = {
      {"another serial number", 0, stamped, {}, {"10000009", "10000001", "--force"}},
      {"set mode", 3, stamped, {"--force"}, {"set mode", "nothing was written"}},
      {"locked", 2, stamped, {"--force"}, {"locked", "nothing was written"}},
      {"not a number", 0, "K\tbatch quantity\t25O.0\n", {}, {"K batch quantity", "25O.0", "nothing was written"}},
      {"beyond the choices", 0, "3\tscale mode\t2\n", {}, {"3 scale mode"}},
      {"more digits than the field", 0, "K\tbatch quantity\t123456789\n", {}, {"K batch quantity", "123456789"}},
      {"more decimals than the field", 0, "K\tbatch quantity\t0.00000001\n", {}, {"K batch quantity"}},
      {"a digit beyond its range", 0, "N\tsensitivity\t64\n", {}, {"N sensitivity", "64"}},
      {"a digit that is no whole number", 0, "N\tsensitivity\t32.5\n", {}, {"N sensitivity"}},
      // An earlier kessor-cli's "%f" text that more than one eight-digit
      // value prints as: which the instrument held is not known.
      {"an old text of several values", 0, "4\trate factor\t9999.999023\n", {}, {"4 rate factor", "9999.999023"}},
      {"one bad value among good ones", 0, "K\tbatch quantity\t250\nC\twait time\t21\n", {}, {"C wait time"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::InstrumentConfig config;
    config.lock_state = c.lockState;
    sim::PtyInstrument& instrument = Plug("10000001", config);
    WriteFile("file.txt", c.file);
    Outcome restore = Cli(QStringList{"restore", "file.txt", "--yes"} + c.options);
    EXPECT_EQ(restore.status, 1);
    ExpectOneErrorLine(restore);
    for (const QString& text : c.said) EXPECT_TRUE(restore.err.contains(text)) << restore.err.toStdString();
    EXPECT_EQ(WrittenCodes(instrument), "");
    instruments.clear();
  }
}

// A field's eight digits with the point anywhere, either sign: each value
// the instrument can hold goes into the backup exactly, onto another
// instrument exactly, and the two compare equal.
TEST_F(RestoreTest, EveryValueAFieldHoldsSurvivesBackupAndRestore) {
  struct Held {
    char code;
    const char* field;  // eight digits, the point, the sign
    const char* text;   // as the backup keeps it
  };
  const Held held[] = {
      {'G', "9999999970", "99999999"},    {'7', "9999999900", "9.9999999"},
      {'4', "1234567030", "1234.567"},    {'B', "0000000100", "0.0000001"},
      {'K', "9999999931", "-9999.9999"},  {'J', "9999999950", "999999.99"},
      {'M', "0000000101", "-0.0000001"},  {'6', "1234567031", "-1234.567"},
      {';', "9999999970", "99999999"},    {'>', "0000000001", "0"},
      {'@', "1000000000", "1"},           {'A', "0000050070", "500"},
  };
  sim::InstrumentConfig source;
  source.settings = {{'N', "63"}, {'C', "20"}, {'H', "6"}, {'8', "0"}, {'5', "3"}, {'2', "3"}, {'3', "1"},
                     {'I', "1"},  {'L', "1"},  {'D', "4"}, {'?', "0"}, {':', "0"}, {'=', "1"}};
  for (const Held& h : held) {
    sim::ValueField field;
    std::copy_n(h.field, field.size(), field.begin());
    source.fields.push_back({h.code, field});
  }

  for (const char* form : {"text", "json"}) {
    SCOPED_TRACE(form);
    sim::PtyInstrument& first = Plug("10000001", source);
    sim::PtyInstrument& second = Plug("10000002");
    QStringList backup = {"backup", "10000001", "-o", "first"};
    if (std::string(form) == "json") backup << "--json";
    ASSERT_EQ(Cli(backup).status, 0);

    std::map<char, QString> values = BackupValues("first");
    for (const Held& h : held) EXPECT_EQ(values[h.code].toStdString(), h.text) << h.code;

    Outcome same = Cli({"restore", "first", "10000001", "--yes"});
    EXPECT_EQ(same.status, 0) << same.err.toStdString();
    EXPECT_TRUE(same.out.contains("nothing to write")) << same.out.toStdString();

    Outcome restore = Cli({"restore", "first", "10000002", "--yes", "--force"});
    ASSERT_EQ(restore.status, 0) << restore.err.toStdString();
    const sim::SettingsStore a = first.Settings();
    const sim::SettingsStore b = second.Settings();
    for (char code : sim::kAllParameterCodes) {
      if (code == 'F') continue;  // no page writes it
      EXPECT_EQ(a.Number(code), b.Number(code)) << code;
    }

    Outcome live = Cli({"diff", "10000001", "10000002"});
    EXPECT_EQ(live.status, 0) << live.out.toStdString() << live.err.toStdString();
    Outcome file = Cli({"diff", "first", "10000002"});
    EXPECT_EQ(file.status, 0) << file.out.toStdString() << file.err.toStdString();
    instruments.clear();
  }
}

// diff compares values: a value field's text in any form with the same
// value is the same, and each parameter that differs is named.
TEST_F(RestoreTest, DiffComparesValuesAndNamesWhatDiffers) {
  WriteFile("a.txt", "4\trate factor\t7.5\nG\tbatch scale factor\t1\nK\tbatch quantity\t5\nN\tsensitivity\t32\n");
  WriteFile("b.txt",
            "4\trate factor\t7.500000\nG\tbatch scale factor\t1.000000\nK\tbatch quantity\t+05.000\n"
            "N\tsensitivity\t32\n");
  WriteFile("c.txt", "4\trate factor\t7.5\nG\tbatch scale factor\t1\nK\tbatch quantity\t5.01\nN\tsensitivity\t33\n");

  Outcome same = Cli({"diff", "a.txt", "b.txt"});
  EXPECT_EQ(same.status, 0) << same.out.toStdString() << same.err.toStdString();
  EXPECT_EQ(same.out.toStdString(), "");

  Outcome differ = Cli({"diff", "b.txt", "c.txt"});
  EXPECT_EQ(differ.status, 1) << differ.err.toStdString();
  EXPECT_EQ(differ.out.toStdString(),
            "< K\tbatch quantity\t+05.000\n> K\tbatch quantity\t5.01\n"
            "< N\tsensitivity\t32\n> N\tsensitivity\t33\n");

  // An instrument's own values against a file of another form.
  Plug("10000001");
  WriteFile("defaults.txt", "K\tbatch quantity\t100.000000\nG\tbatch scale factor\t1.0\nN\tsensitivity\t32\n");
  ASSERT_EQ(Cli({"backup", "-o", "own.txt"}).status, 0);
  Outcome live = Cli({"diff", "defaults.txt", "own.txt"});
  EXPECT_EQ(live.status, 1);  // the file lacks the others
  EXPECT_FALSE(live.out.contains("K\t")) << live.out.toStdString();
  EXPECT_FALSE(live.out.contains("G\t")) << live.out.toStdString();
  EXPECT_FALSE(live.out.contains("N\t")) << live.out.toStdString();
}

// A side of diff that is neither a file nor an instrument is named as
// both, on either side and with or without instruments attached; a folder
// is named as such.
TEST_F(RestoreTest, DiffSaysWhenASideIsNeitherFileNorInstrument) {
  struct Case {
    QStringList arguments;
    bool attached;
    QString said;
  };
  const Case cases[] = {
      {{"diff", "nofile.txt", "10000001"}, true, "no file or instrument named \"nofile.txt\""},
      {{"diff", "10000001", "nofile.txt"}, true, "no file or instrument named \"nofile.txt\""},
      {{"diff", "a.txt", "nofile.txt"}, false, "no file or instrument named \"nofile.txt\""},
      {{"diff", "backups", "10000001"}, true, "\"backups\" is a folder"},
  };
  WriteFile("a.txt", "K\tbatch quantity\t5\n");
  ASSERT_TRUE(QDir(folder.path()).mkdir("backups"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    if (c.attached) Plug("10000001");
    Outcome outcome = Cli(c.arguments);
    EXPECT_EQ(outcome.status, 3) << outcome.err.toStdString();
    ExpectOneErrorLine(outcome);
    EXPECT_TRUE(outcome.err.contains(c.said)) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.out.isEmpty()) << outcome.out.toStdString();
    instruments.clear();
  }
}

// A backup an earlier kessor-cli wrote, its values printed with "%f" from
// single precision: a text the field holds is restored as it stands, and
// one that only a single eight-digit value prints as is that value.
TEST_F(RestoreTest, AnOldFloatPrintedBackupRestoresTheValuesItStoodFor) {
  sim::PtyInstrument& instrument = Plug("10000001");
  WriteFile("old.txt",
            "# Kessor instrument settings\n# serial number: 10000001\n# friendly name: 10000001\n"
            "# time: 2025-01-01T00:00:00.000+00:00\n"
            "4\trate factor\t1234.567017\nG\tbatch scale factor\t1.500000\nK\tbatch quantity\t-250.000000\n"
            "N\tsensitivity\t40\n");
  Outcome restore = Cli({"restore", "old.txt", "--yes"});
  ASSERT_EQ(restore.status, 0) << restore.err.toStdString();
  EXPECT_TRUE(restore.out.contains(QRegularExpression(R"(4 +rate factor +1 -> 1234\.567\n)"))) << restore.out.toStdString();
  const sim::SettingsStore held = instrument.Settings();
  EXPECT_EQ(held.Number('4'), 1234.567);
  EXPECT_EQ(held.Number('G'), 1.5);
  EXPECT_EQ(held.Number('K'), -250.0);
  EXPECT_EQ(held.Digit('N'), 40);

  // The file lacks the other parameters; the four it has compare equal.
  Outcome diff = Cli({"diff", "old.txt", "10000001"});
  for (const char* name : {"rate factor", "batch scale factor", "batch quantity", "sensitivity"})
    EXPECT_FALSE(diff.out.contains(QString("\t") + name + "\t")) << diff.out.toStdString();
}

// What the instrument holds but could not be given back (a field that is
// not digits, a digit beyond the page's choices) stays out of the backup,
// said in a comment; a restore of the backup leaves it alone, and a
// restore of a good backup puts a value there.
TEST_F(RestoreTest, ABackupLeavesOutWhatCannotBeWrittenBack) {
  sim::InstrumentConfig odd;
  odd.settings = {{'N', "70"}, {'C', "25"}};
  odd.fields = {{'K', {'1', '2', '?', '4', '5', '6', '7', '8', '3', '0'}}};
  sim::PtyInstrument& first = Plug("10000001", odd);
  sim::PtyInstrument& second = Plug("10000002", Changed());

  Outcome backup = Cli({"backup", "10000001", "-o", "odd.txt"});
  ASSERT_EQ(backup.status, 0) << backup.err.toStdString();
  const QStringList lines = FileLines("odd.txt");
  for (const char* code : {"K", "N", "C"}) {
    EXPECT_EQ(lines.filter(QRegularExpression(QString("^") + code + "\t")).size(), 0) << code;
    EXPECT_EQ(lines.filter(QRegularExpression(QString("^# left out: ") + code + " ")).size(), 1) << code;
  }
  EXPECT_TRUE(lines.contains("4\trate factor\t1")) << lines.join('\n').toStdString();
  EXPECT_TRUE(backup.err.contains("K batch quantity")) << backup.err.toStdString();

  Outcome json = Cli({"backup", "10000001", "--json"});
  ASSERT_EQ(json.status, 0) << json.err.toStdString();
  const QJsonObject root = QJsonDocument::fromJson(json.out.toUtf8()).object();
  QStringList leftOut;
  for (const QJsonValue& p : root["leftOut"].toArray()) leftOut << p.toObject()["code"].toString();
  EXPECT_EQ(leftOut, (QStringList{"C", "K", "N"})) << json.out.toStdString();
  for (const QJsonValue& p : root["parameters"].toArray())
    EXPECT_FALSE(leftOut.contains(p.toObject()["code"].toString())) << json.out.toStdString();

  Outcome restore = Cli({"restore", "odd.txt", "10000002", "--yes", "--force"});
  EXPECT_EQ(restore.status, 0) << restore.err.toStdString();
  EXPECT_EQ(WrittenCodes(second), "7m");  // K, C and N stay as the second has them
  EXPECT_DOUBLE_EQ(second.Settings().Number('K'), 250.0);

  ASSERT_EQ(Cli({"backup", "10000002", "-o", "good.txt"}).status, 0);
  Outcome repair = Cli({"restore", "good.txt", "10000001", "--yes", "--force"});
  EXPECT_EQ(repair.status, 0) << repair.err.toStdString();
  EXPECT_EQ(Cli({"diff", "10000001", "10000002"}).status, 0);
  EXPECT_DOUBLE_EQ(first.Settings().Number('K'), 250.0);
}

TEST_F(RestoreTest, NothingDiffersNothingIsWritten) {
  sim::PtyInstrument& instrument = Plug("10000001");
  ASSERT_EQ(Cli({"backup", "-o", "same.txt"}).status, 0);
  Outcome restore = Cli({"restore", "same.txt"});  // no question either
  EXPECT_EQ(restore.status, 0) << restore.err.toStdString();
  EXPECT_TRUE(restore.out.contains("nothing to write")) << restore.out.toStdString();
  EXPECT_EQ(WrittenCodes(instrument), "");
}

// A parameter the instrument does not have is not written; the rest is.
TEST_F(RestoreTest, ParametersTheInstrumentLacksAreLeftOut) {
  sim::InstrumentConfig config;
  config.present_codes = "2N3GHIKLM78456:=;>DC?@ABF";  // no prebatch
  sim::PtyInstrument& instrument = Plug("10000001", config);
  WriteFile("file.txt", "J\tprebatch quantity\t7.000000\nK\tbatch quantity\t250.000000\n");
  Outcome restore = Cli({"restore", "file.txt", "--yes"});
  EXPECT_EQ(restore.status, 0) << restore.err.toStdString();
  EXPECT_TRUE(restore.out.contains(QRegularExpression("J +prebatch quantity +left out"))) << restore.out.toStdString();
  EXPECT_EQ(WrittenCodes(instrument), "Km");
}

TEST_F(RestoreTest, UsageErrorsExitWithTwo) {
  const QStringList cases[] = {
      {"restore"},
      {"restore", "a.txt", "Line1", "extra"},
      {"backup", "--yes"},
      {"diff", "a", "b", "--force"},
  };
  for (const QStringList& arguments : cases) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    Outcome outcome = Cli(arguments);
    EXPECT_EQ(outcome.status, 2);
    ExpectOneErrorLine(outcome);
  }
}

// A file that is not a backup is refused naming its line, in either form.
TEST_F(RestoreTest, NotABackupNamesTheLine) {
  struct Case {
    QByteArray file;
    const char* said;
  };
  const Case cases[] = {
      {"# Kessor instrument settings\nK\tbatch quantity\t1\nhello\n", "line 3"},
      {"\n  {\"parameters\": [\n    {\"code\": \"K\",, \"value\": \"1\"}\n]}\n", "line 3"},
      {"{\"parameters\": [{\"code\": \"KK\", \"value\": \"1\"}]}", "parameter 1"},
  };
  Plug("10000001");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    WriteFile("bad", c.file);
    Outcome restore = Cli({"restore", "bad", "--yes"});
    EXPECT_EQ(restore.status, 2);
    ExpectOneErrorLine(restore);
    EXPECT_TRUE(restore.err.contains(c.said)) << restore.err.toStdString();
  }
}

// A serial number holding line breaks and tabs stays on its stamp line:
// the backup's own instrument takes it back, and its lines are its own.
TEST_F(RestoreTest, ASerialNumberStaysOnItsStampLine) {
  sim::PtyInstrument& instrument = Plug("1\nK\tx\t9");
  ASSERT_EQ(Cli({"backup", "-o", "b.txt"}).status, 0);
  EXPECT_TRUE(FileLines("b.txt").contains("# serial number: 1\\x0AK\\x09x\\x099"));
  Outcome restore = Cli({"restore", "b.txt", "--yes"});
  EXPECT_EQ(restore.status, 0) << restore.err.toStdString();
  EXPECT_TRUE(restore.out.contains("nothing to write")) << restore.out.toStdString();
  EXPECT_EQ(WrittenCodes(instrument), "");
}

// What is not a backup is refused before anything is asked of the
// instrument, and a folder, device or pipe before it is read at all (a
// pipe without a writer would block, /dev/zero never ends).
TEST_F(RestoreTest, WhatIsNoBackupIsRefusedWithTheReason) {
  struct Case {
    const char* name;
    QByteArray file;  // written as a regular file unless the name is a path
    const char* said;
  };
  const QByteArray oversized = "K\tbatch quantity\t250\n" + QByteArray((1 << 20) + 1 - 21, '#');
  const Case cases[] = {
      {"empty.txt", "", "holds no settings"},
      {"comments.txt", "# Kessor instrument settings\n# serial number: 10000001\n\n", "holds no settings"},
      {"empty.json", "{\"serial\": \"10000001\", \"parameters\": []}", "holds no settings"},
      {"folder", {}, "is a folder"},
      {"/dev/zero", {}, "is a device"},
      {"fifo", {}, "is a pipe"},
      {"large.txt", oversized, "larger than 1 MB"},
      {"number.json", "{\"serial\": 10000009, \"parameters\": [{\"code\": \"K\", \"value\": \"7\"}]}",
       "\"serial\" is not a text"},
      {"list.json", "{\"serial\": [\"10000009\"], \"parameters\": [{\"code\": \"K\", \"value\": \"7\"}]}",
       "\"serial\" is not a text"},
  };
  sim::PtyInstrument& instrument = Plug("10000001");
  ASSERT_TRUE(QDir(folder.path()).mkdir("folder"));
  ASSERT_EQ(::mkfifo((folder.path() + "/fifo").toLocal8Bit().constData(), 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.file.isNull()) WriteFile(c.name, c.file);
    Outcome restore = Cli({"restore", c.name, "--yes"});
    EXPECT_EQ(restore.status, 2);
    ExpectOneErrorLine(restore);
    EXPECT_TRUE(restore.err.contains(c.said)) << restore.err.toStdString();
    if (!c.file.isNull()) {  // the others name no file to diff
      Outcome diff = Cli({"diff", c.name, "10000001"});
      EXPECT_EQ(diff.status, 2) << diff.err.toStdString();
    }
  }
  EXPECT_EQ(WrittenCodes(instrument), "");
}

TEST_F(RestoreTest, BackupAndDiffAsJson) {
  Plug("10000001");
  Plug("10000002", Changed());
  Outcome backup = Cli({"backup", "10000001", "--json"});
  ASSERT_EQ(backup.status, 0) << backup.err.toStdString();
  QJsonObject root = QJsonDocument::fromJson(backup.out.toUtf8()).object();
  EXPECT_EQ(root["serial"].toString(), "10000001");
  EXPECT_EQ(root["name"].toString(), "10000001");
  EXPECT_FALSE(root["time"].toString().isEmpty());
  QJsonArray parameters = root["parameters"].toArray();
  ASSERT_FALSE(parameters.isEmpty()) << backup.out.toStdString();
  bool quantity = false;
  for (const QJsonValue& p : parameters) {
    QJsonObject o = p.toObject();
    if (o["code"].toString() != "K") continue;
    quantity = true;
    EXPECT_EQ(o["name"].toString(), "batch quantity");
    EXPECT_EQ(o["value"].toString(), "100");
  }
  EXPECT_TRUE(quantity) << backup.out.toStdString();
  WriteFile("first.json", backup.out.toUtf8());

  // The JSON file against the other instrument; and a text file that lacks
  // a parameter, which reads as null.
  Outcome diff = Cli({"diff", "first.json", "10000002", "--json"});
  EXPECT_EQ(diff.status, 1) << diff.err.toStdString();
  QJsonArray differences = QJsonDocument::fromJson(diff.out.toUtf8()).array();
  EXPECT_TRUE(differences.contains(QJsonObject{{"code", "K"}, {"name", "batch quantity"}, {"a", "100"}, {"b", "250"}}))
      << diff.out.toStdString();
  EXPECT_EQ(differences.size(), 4) << diff.out.toStdString();

  WriteFile("short.txt", "K\tbatch quantity\t100\n");
  Outcome absent = Cli({"diff", "short.txt", "first.json", "--json"});
  EXPECT_EQ(absent.status, 1);
  differences = QJsonDocument::fromJson(absent.out.toUtf8()).array();
  ASSERT_FALSE(differences.isEmpty()) << absent.out.toStdString();
  EXPECT_TRUE(differences[0].toObject()["a"].isNull()) << absent.out.toStdString();
  EXPECT_FALSE(differences[0].toObject()["b"].isNull());
}

}  // namespace
