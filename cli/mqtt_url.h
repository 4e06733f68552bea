#pragma once
// Where watch publishes: the broker and the topic prefix of a URL such as
// mqtt://localhost:1883/plant/line1.

#include <QString>
#include <optional>
#include <string>

inline constexpr int kMqttDefaultPort = 1883;

struct MqttTarget {
  std::string host;
  int port = kMqttDefaultPort;
  std::string prefix;  // topic levels before the serial number; may be empty
};

// The target, or what is wrong with the URL in `problem`.
std::optional<MqttTarget> ParseMqttUrl(const QString& text, std::string& problem);

// The topics of one instrument: "<prefix>/<serial>/<leaf>", or
// "<serial>/<leaf>" under an empty prefix. Characters a topic level cannot
// hold ('/', '+', '#') in the serial number become '_'.
std::string InstrumentTopic(const MqttTarget& target, const std::string& serial, const char* leaf);
