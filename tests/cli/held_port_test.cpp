// An instrument's port held by another program: kessor-cli names the port
// and the program, wherever it would otherwise only miss the instrument.
// The holder is a second kessor-cli watching the instrument, which holds
// its port as kessor-usb does (Qt's serial port, with its lock file).

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "tests/cli/cli_fixture.h"
#include "tests/cli/port_holding_program.h"

namespace {

class HeldPortTest : public CliTest {
 protected:
  // "<device> (COMn) is held by kessor-cli (pid N)", the COM name captured.
  QRegularExpression HeldBy(const sim::PtyInstrument& instrument) const {
    return QRegularExpression(QRegularExpression::escape(QString::fromStdString(instrument.LinkPath().string())) +
                              " \\((COM\\d+)\\) is held by " + QRegularExpression::escape(holder.Named()));
  }

  PortHoldingProgram holder;
};

TEST_F(HeldPortTest, ListNamesTheHeldPortOnStandardErrorAndListsTheRest) {
  sim::PtyInstrument& held = Plug("10000001");
  Plug("10000002");
  holder.Start(folder.path(), "10000001");

  for (const QStringList& arguments : {QStringList{"list"}, QStringList{"list", "--json"}}) {
    Outcome list = Cli(arguments);
    EXPECT_EQ(list.status, 0) << list.err.toStdString();
    ExpectOneErrorLine(list);
    EXPECT_TRUE(list.err.contains(HeldBy(held))) << list.err.toStdString();
    if (arguments.contains("--json")) {
      QJsonParseError error{};
      QJsonArray found = QJsonDocument::fromJson(list.out.toUtf8(), &error).array();
      EXPECT_EQ(error.error, QJsonParseError::NoError) << list.out.toStdString();
      ASSERT_EQ(found.size(), 1) << list.out.toStdString();
      EXPECT_EQ(found[0].toObject()["serial"].toString(), "10000002");
    } else {
      EXPECT_EQ(list.out.count('\n'), 1) << list.out.toStdString();
      EXPECT_TRUE(list.out.contains("\t10000002\t")) << list.out.toStdString();
    }
  }
}

// Nothing else attached: the one failure line names the holder.
TEST_F(HeldPortTest, ListWithOnlyAHeldPortFailsNamingIt) {
  sim::PtyInstrument& held = Plug("10000001");
  holder.Start(folder.path(), "10000001");

  Outcome list = Cli({"list"});
  EXPECT_EQ(list.status, 3);
  ExpectOneErrorLine(list);
  EXPECT_TRUE(list.err.contains(HeldBy(held))) << list.err.toStdString();
  EXPECT_TRUE(list.out.isEmpty()) << list.out.toStdString();
}

// However the instrument is named (its serial number, its port, its device,
// or not at all), the failure says which program to close.
TEST_F(HeldPortTest, WatchNamesTheProgramHoldingThePort) {
  sim::PtyInstrument& held = Plug("10000001");
  holder.Start(folder.path(), "10000001");
  const QString port = HeldBy(held).match(Cli({"list"}).err).captured(1);
  ASSERT_FALSE(port.isEmpty());

  for (const QString& name : {QString("10000001"), port, QString::fromStdString(held.LinkPath().string()), QString()}) {
    QStringList arguments{"watch", "--count", "1"};
    if (!name.isEmpty()) arguments << name;
    Outcome watch = Cli(arguments);
    EXPECT_EQ(watch.status, 3) << name.toStdString();
    ExpectOneErrorLine(watch);
    QRegularExpressionMatch said = HeldBy(held).match(watch.err);
    EXPECT_EQ(said.captured(1), port) << name.toStdString() << ": " << watch.err.toStdString();
    EXPECT_TRUE(watch.err.contains("close that program")) << watch.err.toStdString();
  }
}

}  // namespace
