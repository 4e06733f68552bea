#pragma once
// A mosquitto broker of the test's own on a free loopback port, with
// mosquitto_sub as the plant's subscriber, and openssl for a CA and the
// certificates it signs. The broker's main listener may ask for TLS, a
// client certificate or a login; the subscriber then uses a second, plain
// and anonymous listener of the same broker, so that it sees what the
// client under test got through.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace mosquitto_test {

using namespace std::chrono_literals;

inline constexpr auto kMessageTimeout = 10s;
inline constexpr int kToolTimeoutMs = 20000;

// A loopback port nothing listens on: the kernel's choice for port 0.
inline int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// The next line of the process's read channel that `wanted` accepts; none
// when time runs out or the process ends first.
inline std::optional<QString> NextLine(QProcess& process, const std::function<bool(const QString&)>& wanted,
                                       std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  for (;;) {
    while (process.canReadLine()) {
      QString line = QString::fromUtf8(process.readLine()).chopped(1);
      if (wanted(line)) return line;
    }
    if (deadline.hasExpired() || !process.waitForReadyRead(deadline.remainingTime())) return std::nullopt;
  }
}

inline void Stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.kill();
  process.waitForFinished(kToolTimeoutMs);
}

// Runs a tool to its end; false (with its output as a test failure) when
// it does not end well.
inline bool Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (process.waitForFinished(kToolTimeoutMs) && process.exitStatus() == QProcess::NormalExit &&
      process.exitCode() == 0) {
    return true;
  }
  ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
                << process.readAll().toStdString();
  return false;
}

inline bool WriteText(const QString& path, const QString& text) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

// A CA of the test's own in `folder`: NAME.pem and its key NAME.key.
inline bool MakeCa(const QString& folder, const QString& name) {
  return Run("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                         "-days", "2", "-subj", "/CN=" + name, "-keyout", folder + "/" + name + ".key", "-out",
                         folder + "/" + name + ".pem"});
}

// A certificate the CA `ca` signed for the host name `host` (CN and
// subject alternative name): NAME.pem and its key NAME.key in `folder`.
inline bool MakeCertificate(const QString& folder, const QString& ca, const QString& name, const QString& host) {
  const QString base = folder + "/" + name;
  return WriteText(base + ".ext", "subjectAltName=DNS:" + host + "\n") &&
         Run("openssl", {"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                         "-subj", "/CN=" + host, "-keyout", base + ".key", "-out", base + ".csr"}) &&
         Run("openssl", {"x509", "-req", "-in", base + ".csr", "-CA", folder + "/" + ca + ".pem", "-CAkey",
                         folder + "/" + ca + ".key", "-CAcreateserial", "-days", "2", "-extfile", base + ".ext",
                         "-out", base + ".pem"});
}

// What the main listener asks of a client; all empty: plain TCP, anyone.
struct BrokerAccess {
  QString certFile = {};      // with keyFile: TLS with this server certificate
  QString keyFile = {};
  QString clientCaFile = {};  // with TLS: a client certificate this CA signed is required
  QString passwordFile = {};  // a login of this mosquitto_passwd file is required
};

// Whether the broker keeps its clients' sessions and retained messages
// over a restart: in a file in the test's folder, saved as Terminate ends
// it.
enum class Sessions { kForgotten, kKept };

// mosquitto listening on loopback ports, by default with no persistence: a
// restart forgets every retained message and session.
class Broker {
 public:
  Broker(const QString& folder, int port, const BrokerAccess& access = {}, Sessions sessions = Sessions::kForgotten)
      : port_(port), subscriberPort_(port), config_(folder + "/mosquitto.conf") {
    program_ = QStandardPaths::findExecutable("mosquitto", {"/usr/sbin", "/usr/local/sbin"});
    if (program_.isEmpty()) program_ = QStandardPaths::findExecutable("mosquitto");
    // Started by root, mosquitto would become the user "mosquitto", who
    // cannot read the test's files: it stays the test's user.
    const passwd* user = getpwuid(geteuid());
    QString text = QString("user %1\nper_listener_settings true\nlog_dest stderr\nlistener %2 127.0.0.1\n")
                       .arg(QString::fromLocal8Bit(user ? user->pw_name : "root"))
                       .arg(port);
    if (sessions == Sessions::kKept) text += "persistence true\npersistence_location " + folder + "/\n";
    if (!access.certFile.isEmpty()) text += "certfile " + access.certFile + "\nkeyfile " + access.keyFile + "\n";
    if (!access.clientCaFile.isEmpty()) {
      text += "cafile " + access.clientCaFile + "\nrequire_certificate true\n";
    }
    if (!access.passwordFile.isEmpty()) {
      text += "allow_anonymous false\npassword_file " + access.passwordFile + "\n";
    } else {
      text += "allow_anonymous true\n";
    }
    if (!access.certFile.isEmpty() || !access.passwordFile.isEmpty()) {
      subscriberPort_ = FreeLoopbackPort();
      text += QString("listener %1 127.0.0.1\nallow_anonymous true\n").arg(subscriberPort_);
    }
    if (!WriteText(config_, text)) ADD_FAILURE() << "cannot write " << config_.toStdString();
  }
  ~Broker() { Stop(process_); }
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  // Starts it and waits until it listens.
  bool Start() {
    if (program_.isEmpty()) {
      ADD_FAILURE() << "no mosquitto program: install the mosquitto package";
      return false;
    }
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(program_, {"-c", config_});
    return NextLine(process_, [](const QString& line) { return line.contains(" running"); }, kMessageTimeout)
        .has_value();
  }
  void Kill() { Stop(process_); }
  // Ends it as a service manager does (SIGTERM), which saves what it keeps.
  void Terminate() {
    process_.terminate();
    if (!process_.waitForFinished(kToolTimeoutMs)) ADD_FAILURE() << "mosquitto did not end on SIGTERM";
  }
  // Reads its password file again (SIGHUP), keeping its clients.
  void Reload() {
    if (process_.state() == QProcess::Running) ::kill(static_cast<pid_t>(process_.processId()), SIGHUP);
  }
  // The listener for the client under test.
  int port() const { return port_; }
  // A plain, anonymous listener for the test's own subscriber.
  int subscriberPort() const { return subscriberPort_; }

 private:
  int port_;
  int subscriberPort_;
  QString program_;
  QString config_;
  QProcess process_;
};

// mosquitto_passwd -b -c: a password file with one user in `folder`.
inline std::optional<QString> MakeBrokerPasswordFile(const QString& folder, const QString& user,
                                                     const QString& password) {
  const QString path = folder + "/broker-passwords";
  if (!Run("mosquitto_passwd", {"-b", "-c", path, user, password})) return std::nullopt;
  return path;
}

// mosquitto_sub -v: one "topic payload" line per message.
// Publishes "?" on `topic` until `heard` says a subscriber got it (each
// call waits a moment for it), at most 20 times: from then on that
// subscription is in place.
inline bool ProbeUntilHeard(const Broker& broker, const QString& topic, const std::function<bool()>& heard) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    QProcess publish;
    publish.start("mosquitto_pub",
                  {"-h", "127.0.0.1", "-p", QString::number(broker.subscriberPort()), "-t", topic, "-m", "?"});
    publish.waitForFinished(kToolTimeoutMs);
    if (heard()) return true;
  }
  return false;
}

class Subscriber {
 public:
  Subscriber(const Broker& broker, const QString& filter) {
    process_.start("mosquitto_sub",
                   {"-v", "-h", "127.0.0.1", "-p", QString::number(broker.subscriberPort()), "-t", filter});
  }
  ~Subscriber() { Stop(process_); }

  // The payload of the next message on `topic`.
  std::optional<QString> Next(const QString& topic, std::chrono::milliseconds timeout = kMessageTimeout) {
    auto line = NextLine(process_, [&](const QString& l) { return l.section(' ', 0, 0) == topic; }, timeout);
    if (!line) return std::nullopt;
    return line->section(' ', 1);
  }

  // The next message on any topic: topic and payload.
  std::optional<std::pair<QString, QString>> NextMessage(std::chrono::milliseconds timeout = kMessageTimeout) {
    auto line = NextLine(process_, [](const QString&) { return true; }, timeout);
    if (!line) return std::nullopt;
    return std::make_pair(line->section(' ', 0, 0), line->section(' ', 1));
  }

  // Publishes on `topic` (one the filter takes) until the message comes
  // back: from then on the subscription is in place.
  bool Listening(const Broker& broker, const QString& topic) {
    return ProbeUntilHeard(broker, topic, [&] { return Next(topic, 500ms).has_value(); });
  }

 private:
  QProcess process_;
};

// What a fresh subscriber finds retained on the topic; empty when nothing.
inline QString Retained(const Broker& broker, const QString& topic) {
  QProcess process;
  process.start("mosquitto_sub", {"-h", "127.0.0.1", "-p", QString::number(broker.subscriberPort()), "-t", topic,
                                  "-C", "1", "--retained-only", "-W", "3"});
  process.waitForFinished(kToolTimeoutMs);
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

}  // namespace mosquitto_test
