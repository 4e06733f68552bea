/*
 * Builds an instrument's command topics, turns a received topic and payload into either a command
 * or a reason for refusal, and encodes the JSON answer. Topic builds the topics for subscribing,
 * matching and answering, so the three agree on how a serial number is spelled.
 * ParseInstrumentCommand matches the topic first, then checks the payload's size, and only then
 * its content. The functions keep no state and send nothing themselves; the caller carries the
 * command out.
 */
#include "cli/mqtt_commands.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <array>

#include "protocol/numeric_rules.h"
#include "protocol/printable_text.h"
#include "protocol/typed_entry.h"

namespace {

// The display shows at most six decimals; the batch quantity has no more.
constexpr int kMaxPlaces = 6;
// Enough of a foreign topic or payload to recognise it in a message.
constexpr std::size_t kQuotedLength = 64;
constexpr std::size_t kResultTopicLength = 256;

struct CommandLeaf {
  InstrumentCommandKind kind;
  const char* leaf;
};
// Read in both directions: CommandTopic goes from kind to leaf, ParseInstrumentCommand from leaf
// to kind. A kind without a row here gets an empty topic and is never recognised.
constexpr std::array<CommandLeaf, 4> kLeaves = {{{InstrumentCommandKind::kStart, "command/start"},
                                                 {InstrumentCommandKind::kStop, "command/stop"},
                                                 {InstrumentCommandKind::kReset, "command/reset"},
                                                 {InstrumentCommandKind::kTarget, "command/target"}}};

// The serial number as the readings topics carry it.
std::string Topic(const MqttTarget& target, const std::string& serial, const char* leaf) {
  return InstrumentTopic(target, PrintableText(serial), leaf);
}

// Cuts by bytes before making the text printable: of a 70-byte payload the first 64 are quoted,
// followed by "..." inside the closing quote.
std::string Quoted(std::string_view text) {
  const bool cut = text.size() > kQuotedLength;
  return "\"" + PrintableText(text.substr(0, kQuotedLength)) + (cut ? "...\"" : "\"");
}

ParsedCommand Refused(std::string why) { return {std::nullopt, std::move(why)}; }

ParsedCommand Target(std::string_view payload, std::optional<int> places) {
  // Zero places is valid and means whole numbers.
  if (!places || *places < 0) {
    return Refused("the instrument's batch decimal places are not known: no target is written");
  }
  if (*places > kMaxPlaces) {
    return Refused("the instrument reports " + std::to_string(*places) + " batch decimal places, more than the display's " +
                   std::to_string(kMaxPlaces) + ": no target is written");
  }
  const TypedEntry entry = EnterQuantity(payload, *places);
  if (!entry.accepted) {
    return Refused("target " + Quoted(payload) + " is not a number that fits the batch target (" +
                   std::to_string(*places) + " decimal places, " + FitFixedPlaces("-1e99", *places) + " to " +
                   entry.largest + "): nothing was written");
  }
  // Passes on the text EnterQuantity produced, not the payload: with 2 places "12.5" becomes
  // "12.50".
  return {InstrumentCommand{InstrumentCommandKind::kTarget, entry.text}, {}};
}

}  // namespace

std::string CommandTopic(const MqttTarget& target, const std::string& serial, InstrumentCommandKind kind) {
  for (const CommandLeaf& leaf : kLeaves) {
    if (leaf.kind == kind) return Topic(target, serial, leaf.leaf);
  }
  return {};
}

std::string CommandSubscription(const MqttTarget& target, const std::string& serial) {
  return Topic(target, serial, "command/+");
}

std::string CommandResultTopic(const MqttTarget& target, const std::string& serial) {
  return Topic(target, serial, "command_result");
}

ParsedCommand ParseInstrumentCommand(const MqttTarget& target, const std::string& serial,
                                     std::optional<int> batchPlaces, std::string_view topic,
                                     std::string_view payload) {
  const CommandLeaf* found = nullptr;
  for (const CommandLeaf& leaf : kLeaves) {
    // An exact match, needed because the subscription's + also lets through leaves such as
    // command/pause; those end in the refusal below.
    if (topic == Topic(target, serial, leaf.leaf)) found = &leaf;
  }
  if (!found) return Refused("no command of " + PrintableText(serial) + " on topic " + Quoted(topic));
  // Comes before the payload is parsed or quoted: 32 bytes pass, 33 do not.
  if (payload.size() > kMaxCommandPayload) {
    return Refused("a command payload of " + std::to_string(payload.size()) + " bytes: at most " +
                   std::to_string(kMaxCommandPayload) + " are taken");
  }
  if (found->kind == InstrumentCommandKind::kTarget) return Target(payload, batchPlaces);
  // Compares every byte, so "press" or "PRESS" with a trailing newline is refused.
  if (payload != kPressPayload) {
    return Refused(std::string(found->leaf) + " takes the payload \"" + kPressPayload + "\", not " + Quoted(payload));
  }
  return {InstrumentCommand{found->kind, {}}, {}};
}

std::string CommandResultPayload(std::string_view topic, bool done, std::string_view message) {
  // Only the topic is cut, and before it is made printable. QJsonDocument escapes the quotation
  // marks Quoted puts into messages.
  const QJsonObject object{{"topic", QString::fromStdString(PrintableText(topic.substr(0, kResultTopicLength)))},
                           {"done", done},
                           {"message", QString::fromStdString(PrintableText(message))}};
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}
