// watch --mqtt into a broker that asks for more than plain TCP: TLS with a
// CA made for the test, a client certificate, a login. Every watch here is
// counted, so it ends with exit 0 once its reading is in, or with exit 3
// when the broker never took it (after 5 s); those that must fail run side
// by side.

#include <sys/stat.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include "cli/mqtt_access.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/mosquitto_broker.h"

namespace {

using namespace mosquitto_test;

constexpr char kSerial[] = "10000001";
const QString kReadings = "plant/10000001/readings";

class MqttBrokerAccessTest : public CliTest {
 protected:
  // A CA that signs the broker's certificate for "localhost" and a client
  // certificate, and another CA that signed neither.
  void MakeCertificates() {
    ASSERT_TRUE(MakeCa(folder.path(), "test-ca"));
    ASSERT_TRUE(MakeCa(folder.path(), "other-ca"));
    ASSERT_TRUE(MakeCertificate(folder.path(), "test-ca", "server", "localhost"));
    ASSERT_TRUE(MakeCertificate(folder.path(), "test-ca", "client", "meter"));
  }
  QString Path(const QString& name) const { return folder.path() + "/" + name; }

  // A watch of one reading of the instrument kSerial to `url` with more
  // `options`.
  static QStringList Watch(const QString& url, const QStringList& options = {}) {
    return QStringList{"watch", kSerial, "--count", "1", "--interval", "20", "--mqtt", url} + options;
  }

  // Runs the watches side by side, each to its end, each on an instrument
  // of its own (a port is one program's at a time). Each starts once the
  // one before has its instrument (and has printed the CSV header), so that
  // no scan meets a port another scan holds for a moment.
  std::vector<Outcome> RunAll(const std::vector<QStringList>& watches) {
    std::vector<std::unique_ptr<QProcess>> processes;
    for (QStringList arguments : watches) {
      const std::string serial = "2000000" + std::to_string(processes.size());
      Plug(serial);
      arguments[1] = QString::fromStdString(serial);
      processes.push_back(std::make_unique<QProcess>());
      Start(*processes.back(), arguments);
      EXPECT_TRUE(processes.back()->waitForReadyRead(kProgramTimeoutMs)) << arguments.join(' ').toStdString();
    }
    std::vector<Outcome> outcomes;
    for (auto& process : processes) {
      EXPECT_TRUE(process->waitForFinished(kProgramTimeoutMs));
      outcomes.push_back({process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1,
                          QString::fromUtf8(process->readAllStandardOutput()),
                          QString::fromUtf8(process->readAllStandardError())});
    }
    return outcomes;
  }

  // The watch delivered its one reading, and said nothing on the way.
  static void ExpectDelivered(const Outcome& watch, Subscriber& subscriber) {
    EXPECT_EQ(watch.status, 0) << watch.err.toStdString();
    EXPECT_TRUE(watch.err.isEmpty()) << watch.err.toStdString();
    const std::optional<QString> payload = subscriber.Next(kReadings);
    ASSERT_TRUE(payload.has_value()) << "no readings message";
    EXPECT_EQ(QJsonDocument::fromJson(payload->toUtf8()).object()["serial"].toString(), kSerial);
  }

  // The watch never got its reading in, and said why: perhaps a warning
  // as the connection failed, and at its end how many readings did not
  // arrive, with `why` the broker was out of reach.
  static void ExpectRefused(const Outcome& watch, const QString& why) {
    EXPECT_EQ(watch.status, 3) << watch.err.toStdString();
    const QStringList lines = watch.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_TRUE(lines.size() == 1 || lines.size() == 2) << watch.err.toStdString();
    if (lines.size() == 2) {
      EXPECT_TRUE(lines[0].startsWith("kessor-cli: cannot reach the MQTT broker at ")) << watch.err.toStdString();
      EXPECT_TRUE(lines[0].contains(why)) << watch.err.toStdString();
    }
    EXPECT_TRUE(lines.back().startsWith("kessor-cli: 1 of 1 readings did not reach the MQTT broker at "))
        << watch.err.toStdString();
    EXPECT_TRUE(lines.back().contains(why)) << watch.err.toStdString();
  }
};

// The server's certificate must come from a trusted CA and name the host
// of the URL: the CA of --cafile, else the system's store (here moved to
// the test's CA with SSL_CERT_FILE, as OpenSSL allows). A certificate for
// "localhost" does not serve 127.0.0.1.
TEST_F(MqttBrokerAccessTest, MqttsDeliversOnlyToABrokerWhoseCertificateIsTrustedForItsName) {
  Plug(kSerial);
  ASSERT_NO_FATAL_FAILURE(MakeCertificates());
  Broker broker(folder.path(), FreeLoopbackPort(), {.certFile = Path("server.pem"), .keyFile = Path("server.key")});
  ASSERT_TRUE(broker.Start());
  Subscriber subscriber(broker, "plant/#");
  ASSERT_TRUE(subscriber.Listening(broker, "plant/probe"));
  const QString localhost = QString("mqtts://localhost:%1/plant").arg(broker.port());
  const QString address = QString("mqtts://127.0.0.1:%1/plant").arg(broker.port());

  ExpectDelivered(Cli(Watch(localhost, {"--cafile", Path("test-ca.pem")})), subscriber);
  qputenv("SSL_CERT_FILE", Path("test-ca.pem").toUtf8());
  ExpectDelivered(Cli(Watch(localhost)), subscriber);
  qunsetenv("SSL_CERT_FILE");

  const std::vector<Outcome> refused = RunAll({
      Watch(localhost, {"--cafile", Path("other-ca.pem")}),
      Watch(localhost),  // the system's CAs never signed the test's
      Watch(address, {"--cafile", Path("test-ca.pem")}),
  });
  ExpectRefused(refused[0], "(TLS: certificate verify failed)");
  ExpectRefused(refused[1], "(TLS: certificate verify failed)");
  ExpectRefused(refused[2], "(TLS: host name verification failed)");
}

// A broker that requires a client certificate takes the one its CA signed,
// given with --cert and --key, and no client without one.
TEST_F(MqttBrokerAccessTest, AClientCertificateGetsIntoABrokerThatRequiresOne) {
  Plug(kSerial);
  ASSERT_NO_FATAL_FAILURE(MakeCertificates());
  Broker broker(folder.path(), FreeLoopbackPort(),
                {.certFile = Path("server.pem"), .keyFile = Path("server.key"), .clientCaFile = Path("test-ca.pem")});
  ASSERT_TRUE(broker.Start());
  Subscriber subscriber(broker, "plant/#");
  ASSERT_TRUE(subscriber.Listening(broker, "plant/probe"));
  const QString url = QString("mqtts://localhost:%1/plant").arg(broker.port());
  const QStringList trust = {"--cafile", Path("test-ca.pem")};

  ExpectDelivered(Cli(Watch(url, trust + QStringList{"--cert", Path("client.pem"), "--key", Path("client.key")})),
                  subscriber);
  const Outcome without = Cli(Watch(url, trust));
  EXPECT_EQ(without.status, 3) << without.err.toStdString();
  EXPECT_TRUE(without.err.contains("did not reach")) << without.err.toStdString();
}

// The user of the URL logs in with the password of --password-file or of
// KESSOR_MQTT_PASSWORD; a wrong or missing password is the broker's
// refusal, exit 3. No password shows on either output.
TEST_F(MqttBrokerAccessTest, TheUsersPasswordGetsInAndAWrongOneFailsWithoutShowingEither) {
  Plug(kSerial);
  qunsetenv(kMqttPasswordVariable);
  const QString right = "Right-s3cret";
  const QString wrong = "Wrong-s3cret";
  const std::optional<QString> passwords = MakeBrokerPasswordFile(folder.path(), "meter", right);
  ASSERT_TRUE(passwords.has_value());
  Broker broker(folder.path(), FreeLoopbackPort(), {.passwordFile = *passwords});
  ASSERT_TRUE(broker.Start());
  Subscriber subscriber(broker, "plant/#");
  ASSERT_TRUE(subscriber.Listening(broker, "plant/probe"));
  const QString url = QString("mqtt://meter@localhost:%1/plant").arg(broker.port());
  for (const auto& [name, password] : {std::pair{"right.txt", right}, std::pair{"wrong.txt", wrong}}) {
    ASSERT_TRUE(WriteText(Path(name), password + "\n"));
    ASSERT_EQ(chmod(Path(name).toLocal8Bit().constData(), 0600), 0);
  }
  auto expectNoPassword = [&](const Outcome& watch) {
    for (const QString& password : {right, wrong}) {
      EXPECT_FALSE(watch.out.contains(password) || watch.err.contains(password)) << watch.err.toStdString();
    }
  };

  const Outcome fromFile = Cli(Watch(url, {"--password-file", Path("right.txt")}));
  ExpectDelivered(fromFile, subscriber);
  expectNoPassword(fromFile);
  qputenv(kMqttPasswordVariable, right.toUtf8());
  const Outcome fromEnvironment = Cli(Watch(url));
  qunsetenv(kMqttPasswordVariable);
  ExpectDelivered(fromEnvironment, subscriber);
  expectNoPassword(fromEnvironment);

  const std::vector<Outcome> refused = RunAll({
      Watch(url, {"--password-file", Path("wrong.txt")}),
      Watch(url),  // the user without a password
      Watch(QString("mqtt://localhost:%1/plant").arg(broker.port())),
  });
  for (const Outcome& watch : refused) {
    ExpectRefused(watch, "refused: Connection Refused: not authorised.");
    expectNoPassword(watch);
  }
}

}  // namespace
