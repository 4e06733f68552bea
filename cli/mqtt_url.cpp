#include "cli/mqtt_url.h"

#include <QUrl>

namespace {

constexpr char kScheme[] = "mqtt";
constexpr int kHighestPort = 65535;

}  // namespace

std::optional<MqttTarget> ParseMqttUrl(const QString& text, std::string& problem) {
  QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != kScheme) {
    problem = "--mqtt takes a URL like mqtt://HOST[:PORT]/TOPIC/PREFIX, not \"" + text.toStdString() + "\"";
    return std::nullopt;
  }
  if (url.host().isEmpty()) {
    problem = "--mqtt: the URL names no broker host";
    return std::nullopt;
  }
  // User names, queries and fragments would be silently left out.
  if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
    problem = "--mqtt takes only mqtt://HOST[:PORT]/TOPIC/PREFIX: no user, query or fragment";
    return std::nullopt;
  }
  MqttTarget target;
  target.host = url.host(QUrl::FullyDecoded).toStdString();
  target.port = url.port(kMqttDefaultPort);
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
