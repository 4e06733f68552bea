// Home Assistant discovery for one instrument: the config messages, read
// back as Home Assistant reads them (JSON), their topics and ids for odd
// serial numbers, and the removal and rename of an instrument.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <map>
#include <set>

#include "cli/ha_discovery.h"
#include "cli/mqtt_commands.h"
#include "cli/reading_json.h"
#include "protocol/printable_text.h"
#include "tests/support/comma_locale.h"

namespace {

const QStringList kStatusTexts = {"Stopped", "Reset", "Batch", "Prebatch", "End"};
const QRegularExpression kSafeId("^[A-Za-z0-9_-]+$");

DiscoveryTarget Plant() {
  DiscoveryTarget target;
  target.readings.prefix = "plant/line1";
  return target;
}

DiscoveredInstrument Instrument(bool commands = false, std::optional<int> places = std::nullopt) {
  return {"10000003", "Line 1", places, commands};
}

// The messages by topic: a config as Home Assistant parses it, or an empty
// object for an empty payload.
struct Configs {
  std::map<std::string, QJsonObject> byTopic;
  std::map<std::string, bool> empty;
};

Configs Read(const std::vector<DiscoveryMessage>& messages) {
  Configs configs;
  for (const DiscoveryMessage& message : messages) {
    EXPECT_TRUE(message.retain) << message.topic;
    EXPECT_EQ(configs.byTopic.count(message.topic), 0u) << "twice: " << message.topic;
    configs.empty[message.topic] = message.payload.empty();
    if (message.payload.empty()) {
      configs.byTopic[message.topic] = {};
      continue;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(message.payload), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << message.topic << ": " << message.payload;
    configs.byTopic[message.topic] = document.object();
  }
  return configs;
}

std::string ConfigTopic(const char* component, const char* object) {
  return std::string("homeassistant/") + component + "/kessor_10000003/" + object + "/config";
}

// What a readings message holds when the instrument sends every reading.
QJsonObject FullReadings() {
  ReadingSet readings;
  for (Reading* reading : {&readings.batchCount, &readings.batchTarget, &readings.totalCount, &readings.rate}) {
    *reading = {"12.5", 1};
  }
  readings.batchStatus = {"Batch", 1};
  return ReadingJson("2026-01-01T00:00:00", readings);
}

TEST(HaDiscovery, SensorsReadTheirFieldOfTheReadingsMessageAndNullIsUnknown) {
  struct Case {
    const char* object;
    const char* name;
    const char* field;
    const char* stateClass;
    bool batchPrecision;
  };
  const Case cases[] = {
      {"rate", "Rate", "rate", "measurement", false},
      {"batch_count", "Batch count", "count", "measurement", true},
      {"total_count", "Total count", "total", "total_increasing", false},
      {"batch_target", "Batch target", "target", "measurement", true},
  };
  const QJsonObject readings = FullReadings();
  for (std::optional<int> places : {std::optional<int>(), std::optional<int>(2)}) {
    const Configs configs = Read(DiscoveryConfigs(Plant(), Instrument(false, places)));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.object) + (places ? " with places" : ""));
      const std::string topic = ConfigTopic("sensor", c.object);
      ASSERT_EQ(configs.byTopic.count(topic), 1u);
      const QJsonObject config = configs.byTopic.at(topic);
      EXPECT_EQ(config["name"].toString(), c.name);
      EXPECT_EQ(config["unique_id"].toString(), QString("kessor_10000003_") + c.object);
      EXPECT_EQ(config["state_topic"].toString(), "plant/line1/10000003/readings");
      EXPECT_EQ(config["state_class"].toString(), c.stateClass);
      EXPECT_FALSE(config.contains("unit_of_measurement"));
      EXPECT_FALSE(config.contains("device_class"));
      EXPECT_TRUE(readings.contains(c.field)) << "not a field of the readings message";
      // null, a missing field or "HIGH" is not a number: 'None', unknown.
      const QString value = QString("value_json.") + c.field;
      EXPECT_EQ(config["value_template"].toString(),
                QString("{{ %1 if %1 is number else 'None' }}").arg(value));
      if (c.batchPrecision && places) {
        EXPECT_EQ(config["suggested_display_precision"].toInt(-1), *places);
      } else {
        EXPECT_FALSE(config.contains("suggested_display_precision"));
      }
    }
  }
}

TEST(HaDiscovery, BatchStatusIsAnEnumOfTheStatusTextsTheInstrumentReports) {
  const Configs configs = Read(DiscoveryConfigs(Plant(), Instrument()));
  const QJsonObject status = configs.byTopic.at(ConfigTopic("sensor", "batch_status"));
  EXPECT_EQ(status["name"].toString(), "Batch status");
  EXPECT_EQ(status["device_class"].toString(), "enum");
  EXPECT_FALSE(status.contains("state_class"));
  EXPECT_EQ(status["options"].toVariant().toStringList(), kStatusTexts);
  EXPECT_TRUE(FullReadings().contains("status"));
  EXPECT_EQ(status["value_template"].toString(),
            "{{ value_json.status if value_json.status is string else 'None' }}");
}

TEST(HaDiscovery, EveryEntityIsPartOfTheDeviceAndAvailableWhileItsStatusIsOnline) {
  const Configs configs = Read(DiscoveryConfigs(Plant(), Instrument(true, 2)));
  std::set<QString> uniqueIds;
  for (const auto& [topic, config] : configs.byTopic) {
    SCOPED_TRACE(topic);
    ASSERT_FALSE(configs.empty.at(topic));
    uniqueIds.insert(config["unique_id"].toString());
    const QJsonArray availability = config["availability"].toArray();
    ASSERT_EQ(availability.size(), 1);
    const QJsonObject status = availability.at(0).toObject();
    EXPECT_EQ(status["topic"].toString(), "plant/line1/10000003/status");
    EXPECT_EQ(status["payload_available"].toString(), "online");
    EXPECT_EQ(status["payload_not_available"].toString(), "offline");
    const QJsonObject device = config["device"].toObject();
    EXPECT_EQ(device["identifiers"].toArray(), QJsonArray{"kessor_10000003"});
    EXPECT_EQ(device["name"].toString(), "Line 1");
    EXPECT_EQ(device["serial_number"].toString(), "10000003");
    EXPECT_FALSE(device["manufacturer"].toString().isEmpty());
    EXPECT_FALSE(device["model"].toString().isEmpty());
    EXPECT_EQ(config["qos"].toInt(), 1);
  }
  EXPECT_EQ(configs.byTopic.size(), 9u);
  EXPECT_EQ(uniqueIds.size(), configs.byTopic.size()) << "unique ids repeat";

  DiscoveredInstrument unnamed = Instrument();
  unnamed.friendlyName.clear();
  const QJsonObject rate = Read(DiscoveryConfigs(Plant(), unnamed)).byTopic.at(ConfigTopic("sensor", "rate"));
  EXPECT_EQ(rate["device"].toObject()["name"].toString(), "10000003") << "no friendly name: the serial number names it";
}

// Buttons and the target number exist only while commands are allowed (the
// number only once the batch places are known); otherwise their config
// topics are emptied, which also removes what an earlier run offered.
TEST(HaDiscovery, CommandEntitiesOnlyWithCommandsAllowed) {
  struct Case {
    bool commands;
    std::optional<int> places;
    bool buttons;
    bool number;
    double min, max, step;
  };
  const Case cases[] = {
      {false, 2, false, false, 0, 0, 0},
      {true, std::nullopt, true, false, 0, 0, 0},
      {true, 7, true, false, 0, 0, 0},  // more than the display shows: no target is taken
      {true, 2, true, true, -999.99, 9999.99, 0.01},
      {true, 0, true, true, -99999, 999999, 1},
      {true, 5, true, true, -0.99999, 9.99999, 0.001},  // no finer step in Home Assistant
  };
  const struct {
    const char* object;
    const char* command;
    InstrumentCommandKind kind;
  } buttons[] = {{"start", "plant/line1/10000003/command/start", InstrumentCommandKind::kStart},
                 {"stop", "plant/line1/10000003/command/stop", InstrumentCommandKind::kStop},
                 {"reset", "plant/line1/10000003/command/reset", InstrumentCommandKind::kReset}};
  CommaLocale comma;  // numbers in the JSON are the same under every locale
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "commands " << c.commands << " places " << c.places.value_or(-1));
    const Configs configs = Read(DiscoveryConfigs(Plant(), Instrument(c.commands, c.places)));
    for (const auto& button : buttons) {
      SCOPED_TRACE(button.object);
      const std::string topic = ConfigTopic("button", button.object);
      ASSERT_EQ(configs.empty.count(topic), 1u);
      EXPECT_EQ(configs.empty.at(topic), !c.buttons);
      if (!c.buttons) continue;
      const QJsonObject config = configs.byTopic.at(topic);
      EXPECT_EQ(config["command_topic"].toString(), button.command);
      EXPECT_EQ(config["payload_press"].toString(), "PRESS");
      EXPECT_EQ(config["retain"], QJsonValue(false)) << "a retained command would run again";
      // What the button sends is the command the service takes.
      const ParsedCommand parsed = ParseInstrumentCommand(Plant().readings, "10000003", c.places,
                                                          button.command, config["payload_press"].toString().toStdString());
      ASSERT_TRUE(parsed.command) << parsed.problem;
      EXPECT_EQ(parsed.command->kind, button.kind);
    }
    const std::string numberTopic = ConfigTopic("number", "set_batch_target");
    ASSERT_EQ(configs.empty.count(numberTopic), 1u);
    EXPECT_EQ(configs.empty.at(numberTopic), !c.number);
    if (!c.number) continue;
    const QJsonObject number = configs.byTopic.at(numberTopic);
    EXPECT_EQ(number["name"].toString(), "Batch target");
    EXPECT_EQ(number["command_topic"].toString(), "plant/line1/10000003/command/target");
    EXPECT_EQ(number["state_topic"].toString(), "plant/line1/10000003/readings");
    EXPECT_EQ(number["value_template"].toString(),
              "{{ value_json.target if value_json.target is number else 'None' }}");
    EXPECT_EQ(number["retain"], QJsonValue(false));
    EXPECT_EQ(number["mode"].toString(), "box");
    EXPECT_DOUBLE_EQ(number["min"].toDouble(), c.min);
    EXPECT_DOUBLE_EQ(number["max"].toDouble(), c.max);
    EXPECT_DOUBLE_EQ(number["step"].toDouble(), c.step);
    // The ends of the range are targets the service takes.
    for (double end : {c.min, c.max}) {
      const std::string sent = QString::number(end, 'f', *c.places).toStdString();
      const ParsedCommand parsed =
          ParseInstrumentCommand(Plant().readings, "10000003", c.places, number["command_topic"].toString().toStdString(), sent);
      EXPECT_TRUE(parsed.command) << sent << ": " << parsed.problem;
    }
  }
}

// A serial number from an instrument may hold anything: the topics get
// only levels that publish, the ids only [A-Za-z0-9_-], the payloads stay
// JSON with printable text.
TEST(HaDiscovery, AnOddSerialNumberGivesSafeTopicsAndIds) {
  const std::string serial = "a/b+c#d\"e\x01\x1b]0;f\xff";
  // One topic level, printable, without wildcards: what watch publishes on.
  const std::string base = "plant/line1/a_b_c_d\"e\\x01\\x1B]0;f\\xFF/";
  const DiscoveredInstrument odd{serial, "Line\x1b[2J \"1\"", 2, true};
  EXPECT_EQ(InstrumentTopic(Plant().readings, PrintableText(serial), "readings"), base + "readings");
  const std::vector<DiscoveryMessage> messages = DiscoveryConfigs(Plant(), odd);
  const Configs configs = Read(messages);
  ASSERT_EQ(configs.byTopic.size(), 9u);
  for (const auto& [topic, config] : configs.byTopic) {
    SCOPED_TRACE(PrintableText(topic));
    const QStringList levels = QString::fromStdString(topic).split('/');
    ASSERT_EQ(levels.size(), 5);
    EXPECT_TRUE(kSafeId.match(levels[2]).hasMatch());
    EXPECT_TRUE(kSafeId.match(levels[3]).hasMatch());
    EXPECT_TRUE(kSafeId.match(config["unique_id"].toString()).hasMatch());
    EXPECT_TRUE(kSafeId.match(config["device"].toObject()["identifiers"].toArray().at(0).toString()).hasMatch());
    EXPECT_EQ(config["device"].toObject()["name"].toString().toStdString(), "Line\\x1B[2J \"1\"");
    EXPECT_EQ(config["availability"].toArray().at(0).toObject()["topic"].toString().toStdString(), base + "status");
    if (config.contains("state_topic")) {
      EXPECT_EQ(config["state_topic"].toString().toStdString(), base + "readings");
    }
    if (config.contains("command_topic")) {
      EXPECT_EQ(config["command_topic"].toString().toStdString().rfind(base + "command/", 0), 0u);
    }
  }
  for (const DiscoveryMessage& message : messages) EXPECT_EQ(PrintableText(message.payload), message.payload);
  // The serial number as the instrument sends it and as the tool shows it:
  // the same ids, so a restart updates rather than duplicates.
  EXPECT_EQ(DiscoveryNodeId(serial), DiscoveryNodeId(PrintableText(serial)));
}

TEST(HaDiscovery, ARenameIsTheSameConfigUnderTheNewName) {
  DiscoveredInstrument before = Instrument(true, 2);
  DiscoveredInstrument after = before;
  after.friendlyName = "Mixer \xc3\xbc";
  const std::vector<DiscoveryMessage> old = DiscoveryConfigs(Plant(), before);
  const std::vector<DiscoveryMessage> renamed = DiscoveryConfigs(Plant(), after);
  ASSERT_EQ(old.size(), renamed.size());
  for (std::size_t i = 0; i < old.size(); ++i) {
    SCOPED_TRACE(old[i].topic);
    ASSERT_EQ(old[i].topic, renamed[i].topic);
    QJsonObject was = QJsonDocument::fromJson(QByteArray::fromStdString(old[i].payload)).object();
    const QJsonObject now = QJsonDocument::fromJson(QByteArray::fromStdString(renamed[i].payload)).object();
    EXPECT_EQ(now["device"].toObject()["name"].toString(), QString::fromUtf8("Mixer \xc3\xbc"));
    QJsonObject device = was["device"].toObject();
    device["name"] = now["device"].toObject()["name"];
    was["device"] = device;
    EXPECT_EQ(was, now) << "only the name changes";
  }
}

TEST(HaDiscovery, RemovalEmptiesEveryConfigTopicTheInstrumentCanHave) {
  std::set<std::string> offered;
  for (const DiscoveryMessage& message : DiscoveryConfigs(Plant(), Instrument(true, 2))) offered.insert(message.topic);
  std::set<std::string> removed;
  for (const DiscoveryMessage& message : DiscoveryRemoval(Plant(), "10000003")) {
    EXPECT_TRUE(message.payload.empty()) << message.topic;
    EXPECT_TRUE(message.retain) << message.topic;
    removed.insert(message.topic);
  }
  EXPECT_EQ(removed, offered);
}

TEST(HaDiscovery, DiscoveryPrefix) {
  DiscoveryTarget target = Plant();
  target.discoveryPrefix = "ha/site2";
  for (const DiscoveryMessage& message : DiscoveryConfigs(target, Instrument())) {
    EXPECT_EQ(message.topic.rfind("ha/site2/", 0), 0u) << message.topic;
  }
  EXPECT_EQ(HomeAssistantStatusTopic(target), "ha/site2/status");
  EXPECT_EQ(Plant().discoveryPrefix, "homeassistant");

  struct Case {
    const char* prefix;
    bool usable;
  };
  const Case cases[] = {{"homeassistant", true}, {"ha/site2", true}, {"", false},      {"ha/#", false},
                        {"ha/+/x", false},       {"/ha", false},     {"ha/", false},   {"ha//x", false},
                        {"ha\x01", false},       {"ha\xff", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(DiscoveryPrefixProblem(c.prefix).empty(), c.usable) << PrintableText(c.prefix);
  }
}

}  // namespace
