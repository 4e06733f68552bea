// Commands from the broker: untrusted topics and payloads turned into a
// batch command or a target the instrument can hold, or refused with a
// printable reason.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <string>

#include "cli/mqtt_commands.h"
#include "protocol/printable_text.h"

namespace {

MqttTarget Plant() {
  MqttTarget target;
  target.prefix = "plant/line1";
  return target;
}

constexpr char kSerial[] = "10000003";
const std::string kCommands = "plant/line1/10000003/command/";

TEST(MqttCommands, TopicsOfOneInstrument) {
  EXPECT_EQ(CommandSubscription(Plant(), kSerial), kCommands + "+");
  EXPECT_EQ(CommandTopic(Plant(), kSerial, InstrumentCommandKind::kStart), kCommands + "start");
  EXPECT_EQ(CommandTopic(Plant(), kSerial, InstrumentCommandKind::kTarget), kCommands + "target");
  // Not under command/+, so the service never receives its own answers.
  EXPECT_EQ(CommandResultTopic(Plant(), kSerial), "plant/line1/10000003/command_result");
  EXPECT_EQ(CommandSubscription(MqttTarget{}, "a/b#"), "a_b_/command/+");
}

TEST(MqttCommands, MessagesBecomeCommandsOrAreRefusedWithAReason) {
  using K = InstrumentCommandKind;
  struct Case {
    std::string topic;
    std::string payload;
    std::optional<int> places;
    std::optional<K> kind;  // none: refused
    std::string targetOrReason;  // the target text, or a part of the reason
  };
  const std::string huge(1000, '9');
  const Case cases[] = {
      {kCommands + "start", "PRESS", 2, K::kStart, ""},
      {kCommands + "stop", "PRESS", std::nullopt, K::kStop, ""},
      {kCommands + "reset", "PRESS", 2, K::kReset, ""},
      {kCommands + "target", "12.5", 2, K::kTarget, "12.50"},
      {kCommands + "target", "12", 0, K::kTarget, "12"},
      {kCommands + "target", "-3", 1, K::kTarget, "-3.0"},
      {kCommands + "target", "-999.99", 2, K::kTarget, "-999.99"},
      {kCommands + "target", "9999.99", 2, K::kTarget, "9999.99"},
      {kCommands + "target", "12.504", 2, K::kTarget, "12.50"},  // rounded to the places, as the Run page does
      {kCommands + "target", "10000", 2, std::nullopt, "-999.99 to 9999.99"},
      {kCommands + "target", "-1000", 2, std::nullopt, "-999.99 to 9999.99"},
      {kCommands + "target", "1e300", 2, std::nullopt, "not a number that fits"},
      {kCommands + "target", "1e400", 2, std::nullopt, "not a number that fits"},
      {kCommands + "target", "nan", 2, std::nullopt, "not a number that fits"},
      {kCommands + "target", "12,5", 2, std::nullopt, "not a number that fits"},
      {kCommands + "target", "12abc", 2, std::nullopt, "\"12abc\""},
      {kCommands + "target", "", 2, std::nullopt, "not a number that fits"},
      {kCommands + "target", "PRESS", 2, std::nullopt, "not a number that fits"},
      {kCommands + "target", "12.5", std::nullopt, std::nullopt, "decimal places are not known"},
      {kCommands + "target", "12.5", 7, std::nullopt, "more than the display's 6"},
      {kCommands + "target", huge, 2, std::nullopt, "1000 bytes"},
      {kCommands + "target", "000000000000000000000000000000001", 0, std::nullopt, "at most 32"},
      {kCommands + "start", "", 2, std::nullopt, "\"PRESS\""},
      {kCommands + "start", "press", 2, std::nullopt, "\"PRESS\""},
      {kCommands + "stop", "PRESS ", 2, std::nullopt, "\"PRESS\""},
      {kCommands + "reset", huge, 2, std::nullopt, "at most 32"},
      {kCommands + "fire", "PRESS", 2, std::nullopt, "no command of 10000003"},
      {kCommands + "start/again", "PRESS", 2, std::nullopt, "no command"},
      {kCommands + "+", "PRESS", 2, std::nullopt, "no command"},
      {"plant/line1/10000004/command/start", "PRESS", 2, std::nullopt, "no command"},
      {"plant/line2/10000003/command/start", "PRESS", 2, std::nullopt, "no command"},
      {"plant/line1/10000003/command", "PRESS", 2, std::nullopt, "no command"},
      {"plant/line1/10000003/readings", "PRESS", 2, std::nullopt, "no command"},
      {kCommands + "start\x1b[2J", "PRESS", 2, std::nullopt, "\\x1B[2J"},
      {kCommands + "target", "1\x1b[2J", 2, std::nullopt, "\\x1B[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintableText(c.topic.substr(0, 80)) + " " + PrintableText(c.payload.substr(0, 40)));
    const ParsedCommand parsed = ParseInstrumentCommand(Plant(), kSerial, c.places, c.topic, c.payload);
    if (c.kind) {
      ASSERT_TRUE(parsed.command) << parsed.problem;
      EXPECT_EQ(parsed.command->kind, *c.kind);
      EXPECT_EQ(parsed.command->target, c.targetOrReason);
      EXPECT_TRUE(parsed.problem.empty());
      continue;
    }
    EXPECT_FALSE(parsed.command);
    EXPECT_NE(parsed.problem.find(c.targetOrReason), std::string::npos) << parsed.problem;
    EXPECT_EQ(PrintableText(parsed.problem), parsed.problem) << "the reason is shown and sent back";
    EXPECT_LT(parsed.problem.size(), 300u) << "a long payload is not repeated in full";
  }
}

// The serial number is matched as the topics carry it.
TEST(MqttCommands, AnOddSerialNumberMatchesItsOwnTopicsOnly) {
  const std::string serial = "a/b\x01";
  const std::string topic = CommandTopic(Plant(), serial, InstrumentCommandKind::kStop);
  EXPECT_EQ(topic, "plant/line1/a_b\\x01/command/stop");
  const ParsedCommand parsed = ParseInstrumentCommand(Plant(), serial, 2, topic, "PRESS");
  ASSERT_TRUE(parsed.command) << parsed.problem;
  EXPECT_EQ(parsed.command->kind, InstrumentCommandKind::kStop);
  EXPECT_FALSE(ParseInstrumentCommand(Plant(), "a/b", 2, topic, "PRESS").command);
}

TEST(MqttCommands, ResultIsJsonWithPrintableTexts) {
  const std::string payload =
      CommandResultPayload(kCommands + "start\x1b", false, "the instrument refused \"batch start\"\n");
  QJsonParseError error;
  const QJsonObject result = QJsonDocument::fromJson(QByteArray::fromStdString(payload), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << payload;
  EXPECT_EQ(result["topic"].toString().toStdString(), kCommands + "start\\x1B");
  EXPECT_EQ(result["done"], QJsonValue(false));
  EXPECT_EQ(result["message"].toString().toStdString(), "the instrument refused \"batch start\"\\x0A");
  const std::string longTopic(5000, 'x');
  EXPECT_LT(CommandResultPayload(longTopic, true, "done").size(), 400u);
}

}  // namespace
