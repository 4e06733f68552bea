#include "cli/mqtt_url.h"

#include <QUrl>

namespace {

constexpr char kScheme[] = "mqtt";
constexpr char kTlsScheme[] = "mqtts";
constexpr char kSyntax[] = "mqtt[s]://[USER@]HOST[:PORT]/TOPIC/PREFIX";
constexpr int kHighestPort = 65535;

// The URL as a message may quote it: without the user name and password
// in front of the host, whether or not the URL parses. The last '@'
// counts, since a password may hold '/', '@' or '#' itself; no scheme (or
// the '@' in front of it): everything up to the '@' goes.
std::string WithoutUserInfo(const QString& text) {
  const qsizetype scheme = text.indexOf("://");
  const qsizetype start = scheme < 0 ? 0 : scheme + 3;
  const qsizetype at = text.lastIndexOf('@');
  if (at < 0) return text.toStdString();
  return ((at < start ? QString() : text.left(start)) + text.mid(at + 1)).toStdString();
}

}  // namespace

std::optional<MqttTarget> ParseMqttUrl(const QString& text, MqttAccess& access, std::string& problem) {
  QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != kScheme && url.scheme() != kTlsScheme)) {
    problem = std::string("--mqtt takes a URL like ") + kSyntax + ", not \"" + WithoutUserInfo(text) + "\"";
    return std::nullopt;
  }
  if (url.host().isEmpty()) {
    problem = "--mqtt: the URL names no broker host";
    return std::nullopt;
  }
  // A password on the command line is there for every user of the
  // computer to see in the process list. The message names no part of the
  // user info.
  if (url.userInfo().contains(':')) {
    problem = std::string("--mqtt: no password in the URL; give it with --password-file FILE or ") +
              kMqttPasswordVariable;
    return std::nullopt;
  }
  // Queries and fragments would be silently left out.
  if (url.hasQuery() || url.hasFragment()) {
    problem = std::string("--mqtt takes only ") + kSyntax + ": no query or fragment";
    return std::nullopt;
  }
  const bool tls = url.scheme() == kTlsScheme;
  MqttTarget target;
  target.host = url.host(QUrl::FullyDecoded).toStdString();
  target.port = url.port(tls ? kMqttsDefaultPort : kMqttDefaultPort);
  if (target.port < 1 || target.port > kHighestPort) {
    problem = "--mqtt: the broker port must be 1 to " + std::to_string(kHighestPort);
    return std::nullopt;
  }
  QString path = url.path(QUrl::FullyDecoded);
  while (path.startsWith('/')) path.remove(0, 1);
  while (path.endsWith('/')) path.chop(1);
  // Wildcards are for subscribers; a topic to publish on cannot hold them.
  if (path.contains('+') || path.contains('#') || path.contains(QChar(0))) {
    problem = "--mqtt: the topic prefix may not hold + or #";
    return std::nullopt;
  }
  target.prefix = path.toStdString();
  access.tls = tls;
  access.user = url.userName(QUrl::FullyDecoded).toStdString();
  return target;
}

std::string InstrumentTopic(const MqttTarget& target, const std::string& serial, const char* leaf) {
  std::string level = serial;
  for (char& c : level) {
    if (c == '/' || c == '+' || c == '#') c = '_';
  }
  std::string topic = target.prefix.empty() ? std::string() : target.prefix + "/";
  return topic + level + "/" + leaf;
}
