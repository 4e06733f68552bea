#include "cli/ha_discovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <cmath>

#include "cli/mqtt_commands.h"
#include "protocol/numeric_rules.h"
#include "protocol/printable_text.h"
#include "protocol/reading_set.h"

namespace {

constexpr char kManufacturer[] = "Kessor";
constexpr char kModel[] = "Rate indicator, totaliser and batch controller";
constexpr char kOrigin[] = "kessor-cli";
constexpr char kOnline[] = "online";
constexpr char kOffline[] = "offline";
constexpr int kQos = 1;
constexpr int kMaxPlaces = 6;
// Home Assistant takes no finer step for a number.
constexpr double kFinestStep = 0.001;

enum class Reads { kNumber, kStatus };

struct Sensor {
  const char* objectId;
  const char* name;
  const char* field;  // of the readings message
  const char* stateClass;
  bool batchPrecision;  // shown in the batch decimal places
};

constexpr Sensor kSensors[] = {
    {"rate", "Rate", "rate", "measurement", false},
    {"batch_count", "Batch count", "count", "measurement", true},
    {"total_count", "Total count", "total", "total_increasing", false},
    {"batch_target", "Batch target", "target", "measurement", true},
};
constexpr char kStatusObject[] = "batch_status";

struct Button {
  const char* objectId;
  const char* name;
  InstrumentCommandKind kind;
};

constexpr Button kButtons[] = {{"start", "Start", InstrumentCommandKind::kStart},
                               {"stop", "Stop", InstrumentCommandKind::kStop},
                               {"reset", "Reset", InstrumentCommandKind::kReset}};
constexpr char kTargetObject[] = "set_batch_target";

// The reading, or 'None' (unknown to Home Assistant) for null, a missing
// field or an overflow text where a number belongs.
QString ValueTemplate(const char* field, Reads reads) {
  const QString value = QString("value_json.") + field;
  const QString test = reads == Reads::kNumber ? "number" : "string";
  return QString("{{ %1 if %1 is %2 else 'None' }}").arg(value, test);
}

std::string ConfigTopic(const DiscoveryTarget& target, const char* component, const std::string& node,
                        const char* objectId) {
  return target.discoveryPrefix + "/" + component + "/" + node + "/" + objectId + "/config";
}

// What every entity of the instrument carries: its name and id, the device
// it belongs to and when it is available.
QJsonObject Entity(const DiscoveryTarget& target, const DiscoveredInstrument& instrument, const char* objectId,
                   const char* name) {
  const std::string serial = PrintableText(instrument.serial);
  const std::string node = DiscoveryNodeId(instrument.serial);
  const std::string shown = instrument.friendlyName.empty() ? serial : PrintableText(instrument.friendlyName);
  const QJsonObject device{{"identifiers", QJsonArray{QString::fromStdString(node)}},
                           {"name", QString::fromStdString(shown)},
                           {"manufacturer", kManufacturer},
                           {"model", kModel},
                           {"serial_number", QString::fromStdString(serial)}};
  const QJsonObject availability{{"topic", QString::fromStdString(InstrumentTopic(target.readings, serial, "status"))},
                                 {"payload_available", kOnline},
                                 {"payload_not_available", kOffline}};
  return QJsonObject{{"name", name},
                     {"unique_id", QString::fromStdString(node + "_" + objectId)},
                     {"availability", QJsonArray{availability}},
                     {"device", device},
                     {"origin", QJsonObject{{"name", kOrigin}}},
                     {"qos", kQos}};
}

QString ReadingsTopic(const DiscoveryTarget& target, const DiscoveredInstrument& instrument) {
  return QString::fromStdString(InstrumentTopic(target.readings, PrintableText(instrument.serial), "readings"));
}

bool PlacesKnown(const DiscoveredInstrument& instrument) {
  return instrument.batchPlaces && *instrument.batchPlaces >= 0 && *instrument.batchPlaces <= kMaxPlaces;
}

DiscoveryMessage Message(std::string topic, const QJsonObject& config) {
  return {std::move(topic), QJsonDocument(config).toJson(QJsonDocument::Compact).toStdString(), true};
}

// The batch target as the Run page's editor takes it: the range the field
// holds in the batch decimal places, in steps of one last decimal.
QJsonObject TargetNumber(const DiscoveryTarget& target, const DiscoveredInstrument& instrument) {
  const int places = *instrument.batchPlaces;
  QJsonObject config = Entity(target, instrument, kTargetObject, "Batch target");
  config["command_topic"] = QString::fromStdString(
      CommandTopic(target.readings, instrument.serial, InstrumentCommandKind::kTarget));
  config["retain"] = false;
  config["state_topic"] = ReadingsTopic(target, instrument);
  config["value_template"] = ValueTemplate("target", Reads::kNumber);
  config["min"] = QString::fromStdString(FitFixedPlaces("-1e99", places)).toDouble();
  config["max"] = QString::fromStdString(FitFixedPlaces("1e99", places)).toDouble();
  config["step"] = std::max(std::pow(10.0, -places), kFinestStep);
  config["mode"] = "box";
  return config;
}

}  // namespace

std::string DiscoveryNodeId(const std::string& serial) {
  std::string id = PrintableText(serial);
  for (char& c : id) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-';
    if (!kept) c = '_';
  }
  return "kessor_" + id;
}

std::string HomeAssistantStatusTopic(const DiscoveryTarget& target) { return target.discoveryPrefix + "/status"; }

std::vector<DiscoveryMessage> DiscoveryConfigs(const DiscoveryTarget& target,
                                               const DiscoveredInstrument& instrument) {
  const std::string node = DiscoveryNodeId(instrument.serial);
  std::vector<DiscoveryMessage> messages;
  for (const Sensor& sensor : kSensors) {
    QJsonObject config = Entity(target, instrument, sensor.objectId, sensor.name);
    config["state_topic"] = ReadingsTopic(target, instrument);
    config["value_template"] = ValueTemplate(sensor.field, Reads::kNumber);
    config["state_class"] = sensor.stateClass;
    if (sensor.batchPrecision && PlacesKnown(instrument)) config["suggested_display_precision"] = *instrument.batchPlaces;
    messages.push_back(Message(ConfigTopic(target, "sensor", node, sensor.objectId), config));
  }
  QJsonObject status = Entity(target, instrument, kStatusObject, "Batch status");
  status["state_topic"] = ReadingsTopic(target, instrument);
  status["value_template"] = ValueTemplate("status", Reads::kStatus);
  status["device_class"] = "enum";
  QJsonArray options;
  for (std::string_view text : kBatchStatusTexts) options.append(QString::fromUtf8(text.data(), text.size()));
  status["options"] = options;
  messages.push_back(Message(ConfigTopic(target, "sensor", node, kStatusObject), status));

  for (const Button& button : kButtons) {
    const std::string topic = ConfigTopic(target, "button", node, button.objectId);
    if (!instrument.commandsAllowed) {
      messages.push_back({topic, {}, true});
      continue;
    }
    QJsonObject config = Entity(target, instrument, button.objectId, button.name);
    config["command_topic"] = QString::fromStdString(CommandTopic(target.readings, instrument.serial, button.kind));
    config["payload_press"] = kPressPayload;
    config["retain"] = false;
    messages.push_back(Message(topic, config));
  }
  const std::string numberTopic = ConfigTopic(target, "number", node, kTargetObject);
  if (instrument.commandsAllowed && PlacesKnown(instrument)) {
    messages.push_back(Message(numberTopic, TargetNumber(target, instrument)));
  } else {
    messages.push_back({numberTopic, {}, true});
  }
  return messages;
}

std::vector<DiscoveryMessage> DiscoveryRemoval(const DiscoveryTarget& target, const std::string& serial) {
  DiscoveredInstrument every{serial, {}, 0, true};
  std::vector<DiscoveryMessage> messages = DiscoveryConfigs(target, every);
  for (DiscoveryMessage& message : messages) message.payload.clear();
  return messages;
}

std::string DiscoveryPrefixProblem(std::string_view prefix) {
  if (prefix.empty()) return "the discovery prefix is empty";
  if (prefix.find_first_of("+#") != std::string_view::npos) return "the discovery prefix may not hold + or #";
  if (prefix.front() == '/' || prefix.back() == '/' || prefix.find("//") != std::string_view::npos) {
    return "the discovery prefix has an empty topic level";
  }
  if (PrintableText(prefix) != prefix) return "the discovery prefix holds characters that are not printable";
  return {};
}
