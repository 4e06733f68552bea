#pragma once
// Where watch publishes: the broker and the topic prefix of a URL such as
// mqtt://localhost:1883/plant/line1, or mqtts://meter@broker/plant over TLS
// with a login.

#include <QString>
#include <optional>
#include <string>

#include "cli/mqtt_access.h"

inline constexpr int kMqttDefaultPort = 1883;
inline constexpr int kMqttsDefaultPort = 8883;

struct MqttTarget {
  std::string host;
  int port = kMqttDefaultPort;
  std::string prefix;  // topic levels before the serial number; may be empty
};

// The target, with whether it takes TLS and the user name to log in with
// in `access`; or what is wrong with the URL in `problem`. A password in
// the URL is refused, and no message quotes it.
std::optional<MqttTarget> ParseMqttUrl(const QString& text, MqttAccess& access, std::string& problem);

// The topics of one instrument: "<prefix>/<serial>/<leaf>", or
// "<serial>/<leaf>" under an empty prefix. Characters a topic level cannot
// hold ('/', '+', '#') in the serial number become '_'.
std::string InstrumentTopic(const MqttTarget& target, const std::string& serial, const char* leaf);
