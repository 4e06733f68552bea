// The --mqtt URL and the broker access options as the command line reads
// them: what each good case sets, and that every refusal is a usage error
// that never quotes the password, from the URL, a file or the environment.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "tests/support/scratch_folder.h"

namespace {

constexpr char kSecret[] = "s3cret";

class MqttAccessTest : public ::testing::Test {
 protected:
  MqttAccessTest() { qunsetenv(kMqttPasswordVariable); }
  ~MqttAccessTest() override { qunsetenv(kMqttPasswordVariable); }

  // A file in the scratch folder with `text`, only its owner may read it
  // unless `mode` says otherwise.
  QString File(const QString& name, const QByteArray& text, mode_t mode = 0600) {
    const QString path = folder.path() + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text) == text.size()) << name.toStdString();
    file.close();
    chmod(path.toLocal8Bit().constData(), mode);
    return path;
  }

  static ParseResult Watch(const QStringList& options) {
    return ParseCommandLine(QStringList{"kessor-cli", "watch"} + options);
  }

  ScratchFolder folder;
};

struct Expected {
  std::string host;
  int port;
  std::string prefix;
  bool tls;
  std::string user;
  std::optional<std::string> password;
  bool caFile = false;      // the --cafile given
  bool clientCert = false;  // the --cert and --key given
};

TEST_F(MqttAccessTest, GoodUrlsAndOptionsSetTargetAndAccess) {
  const QString ca = File("ca.pem", "-----BEGIN CERTIFICATE-----\n");
  const QString cert = File("client.pem", "-----BEGIN CERTIFICATE-----\n");
  const QString key = File("client.key", "-----BEGIN PRIVATE KEY-----\n");
  // The first line only, without its line end (CR LF too); a space is part
  // of the password.
  const QString passwordFile = File("password.txt", QByteArray(kSecret) + " two\r\nsecond line\n");
  const QString bare = File("bare.txt", kSecret);  // no line end at all
  const struct {
    QStringList options;
    const char* environment;  // KESSOR_MQTT_PASSWORD, or none
    Expected expected;
  } cases[] = {
      {{"--mqtt", "mqtt://127.0.0.1/plant/line1"}, nullptr, {"127.0.0.1", 1883, "plant/line1", false, "", {}}},
      {{"--mqtt", "mqtts://broker.example/plant"}, nullptr, {"broker.example", 8883, "plant", true, "", {}}},
      {{"--mqtt", "mqtts://broker.example:8884/", "--cafile", ca, "--cert", cert, "--key", key},
       nullptr,
       {"broker.example", 8884, "", true, "", {}, true, true}},
      {{"--mqtt", "mqtt://meter@127.0.0.1/plant"}, nullptr, {"127.0.0.1", 1883, "plant", false, "meter", {}}},
      {{"--mqtt", "mqtt://me%40home@127.0.0.1/p"}, nullptr, {"127.0.0.1", 1883, "p", false, "me@home", {}}},
      {{"--mqtt", "mqtts://meter@localhost/p", "--password-file", passwordFile},
       nullptr,
       {"localhost", 8883, "p", true, "meter", std::string(kSecret) + " two"}},
      {{"--mqtt", "mqtt://meter@localhost/p", "--password-file", bare},
       nullptr,
       {"localhost", 1883, "p", false, "meter", kSecret}},
      {{"--mqtt", "mqtt://meter@localhost/p"},
       "from-environment",
       {"localhost", 1883, "p", false, "meter", "from-environment"}},
      // The file named on the command line wins over the environment.
      {{"--mqtt", "mqtt://meter@localhost/p", "--password-file", bare},
       "from-environment",
       {"localhost", 1883, "p", false, "meter", kSecret}},
      // Without a user the variable is not for this broker.
      {{"--mqtt", "mqtt://localhost/p"}, "from-environment", {"localhost", 1883, "p", false, "", {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.join(' ').toStdString());
    if (c.environment) {
      qputenv(kMqttPasswordVariable, c.environment);
    } else {
      qunsetenv(kMqttPasswordVariable);
    }
    const ParseResult result = Watch(c.options);
    ASSERT_FALSE(result.failure) << result.failure->message;
    ASSERT_TRUE(result.line && result.line->mqtt);
    const MqttTarget& target = *result.line->mqtt;
    const MqttAccess& access = result.line->mqttAccess;
    EXPECT_EQ(target.host, c.expected.host);
    EXPECT_EQ(target.port, c.expected.port);
    EXPECT_EQ(target.prefix, c.expected.prefix);
    EXPECT_EQ(access.tls, c.expected.tls);
    EXPECT_EQ(access.user, c.expected.user);
    EXPECT_EQ(access.password, c.expected.password);
    EXPECT_EQ(access.caFile, c.expected.caFile ? ca.toStdString() : "");
    EXPECT_EQ(access.certFile, c.expected.clientCert ? cert.toStdString() : "");
    EXPECT_EQ(access.keyFile, c.expected.clientCert ? key.toStdString() : "");
  }
}

// Each refusal names the option at fault; none quotes the password, and
// none reads further than it must (a pipe as the password file would
// block a reader that waits for it).
TEST_F(MqttAccessTest, RefusalsAreUsageErrorsThatNeverQuoteThePassword) {
  const QString ca = File("ca.pem", "-----BEGIN CERTIFICATE-----\n");
  const QString shared = File("shared.txt", QByteArray(kSecret) + "\n", 0640);
  const QString forAll = File("for-all.txt", QByteArray(kSecret) + "\n", 0604);
  const QString large = File("large.txt", QByteArray(kSecret) + "\n" + QByteArray(kMaxPasswordFileBytes, 'x'));
  const QString emptyLine = File("empty-line.txt", QByteArray("\n") + kSecret + "\n");
  const QString pipe = folder.path() + "/pipe";
  ASSERT_EQ(mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
  qputenv(kMqttPasswordVariable, kSecret);
  const struct {
    QStringList options;
    const char* named;  // what the message must name
  } cases[] = {
      {{"--mqtt", "mqtt://meter:s3cret@127.0.0.1/plant"}, "--password-file"},
      {{"--mqtt", "mqtts://meter:s3cret@127.0.0.1/plant"}, "--password-file"},
      {{"--mqtt", "mqtt://:s3cret@127.0.0.1/plant"}, "--password-file"},
      {{"--mqtt", "mqtt://meter:s3/cr@t@127.0.0.1/plant"}, "--mqtt"},
      {{"--mqtt", "mqtt://meter:s3c ret@127.0.0.1/plant"}, "--mqtt"},
      {{"--mqtt", "mqtt://127.0.0.1/plant", "--cafile", ca}, "mqtts://"},
      {{"--mqtt", "mqtts://127.0.0.1/plant", "--cert", ca}, "--key"},
      {{"--mqtt", "mqtts://127.0.0.1/plant", "--key", ca}, "--cert"},
      {{"--mqtt", "mqtts://127.0.0.1/plant", "--cafile", folder.path() + "/missing.pem"}, "--cafile"},
      {{"--mqtt", "mqtts://127.0.0.1/plant", "--cafile", folder.path()}, "--cafile"},
      {{"--mqtt", "mqtts://127.0.0.1/plant", "--cert", ca, "--key", folder.path() + "/missing.key"}, "--key"},
      {{"--cafile", ca}, "--mqtt"},
      {{"--password-file", shared}, "--mqtt"},
      {{"--mqtt", "mqtt://127.0.0.1/plant", "--password-file", shared}, "USER@"},
      {{"--mqtt", "mqtt://meter@127.0.0.1/plant", "--password-file", shared}, "chmod 600"},
      {{"--mqtt", "mqtt://meter@127.0.0.1/plant", "--password-file", forAll}, "chmod 600"},
      {{"--mqtt", "mqtt://meter@127.0.0.1/plant", "--password-file", large}, "4096 bytes"},
      {{"--mqtt", "mqtt://meter@127.0.0.1/plant", "--password-file", emptyLine}, "first line"},
      {{"--mqtt", "mqtt://meter@127.0.0.1/plant", "--password-file", folder.path() + "/missing.txt"}, "cannot read"},
      {{"--mqtt", "mqtt://meter@127.0.0.1/plant", "--password-file", pipe}, "regular file"},
      {{"--mqtt", "mqtt://meter@127.0.0.1/plant", "--password-file", folder.path()}, "regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.join(' ').toStdString());
    const ParseResult result = Watch(c.options);
    ASSERT_TRUE(result.failure);
    EXPECT_FALSE(result.line);
    EXPECT_EQ(result.failure->status, kExitUsage);
    EXPECT_NE(result.failure->message.find(c.named), std::string::npos) << result.failure->message;
    for (const char* secret : {"s3c", "cr@t"}) {
      EXPECT_EQ(result.failure->message.find(secret), std::string::npos) << result.failure->message;
    }
  }
}

}  // namespace
