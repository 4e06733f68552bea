// kessor-cli restore, and the JSON forms of backup and diff.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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
    EXPECT_TRUE(restore.out.contains(QRegularExpression(R"(K +batch quantity +250\.000000 -> 100\.000000)")))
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
      {"too many decimals", 0, "H\tbatch decimal places\t1\nK\tbatch quantity\t12.25\n", {}, {"K batch quantity"}},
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
    EXPECT_EQ(o["value"].toString(), "100.000000");
  }
  EXPECT_TRUE(quantity) << backup.out.toStdString();
  WriteFile("first.json", backup.out.toUtf8());

  // The JSON file against the other instrument; and a text file that lacks
  // a parameter, which reads as null.
  Outcome diff = Cli({"diff", "first.json", "10000002", "--json"});
  EXPECT_EQ(diff.status, 1) << diff.err.toStdString();
  QJsonArray differences = QJsonDocument::fromJson(diff.out.toUtf8()).array();
  EXPECT_TRUE(differences.contains(QJsonObject{{"code", "K"}, {"a", "100.000000"}, {"b", "250.000000"}}))
      << diff.out.toStdString();
  EXPECT_EQ(differences.size(), 4) << diff.out.toStdString();

  WriteFile("short.txt", "K\tbatch quantity\t100.000000\n");
  Outcome absent = Cli({"diff", "short.txt", "first.json", "--json"});
  EXPECT_EQ(absent.status, 1);
  differences = QJsonDocument::fromJson(absent.out.toUtf8()).array();
  ASSERT_FALSE(differences.isEmpty()) << absent.out.toStdString();
  EXPECT_TRUE(differences[0].toObject()["a"].isNull()) << absent.out.toStdString();
  EXPECT_FALSE(differences[0].toObject()["b"].isNull());
}

}  // namespace
