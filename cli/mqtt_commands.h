#pragma once
// Commands for one instrument that arrive over MQTT, for a service that
// allows them (and subscribes only then):
//
//   PREFIX/SERIAL/command/start    payload "PRESS"   start the batch
//   PREFIX/SERIAL/command/stop     payload "PRESS"   stop the batch
//   PREFIX/SERIAL/command/reset    payload "PRESS"   reset the batch
//   PREFIX/SERIAL/command/target   payload "12.5"    write the batch target
//
// "PRESS" is what a Home Assistant button sends; the target is a decimal
// number with a point, as a Home Assistant number sends it. PREFIX/SERIAL
// are the readings topics' (InstrumentTopic).
//
// How the service uses it: subscribe to CommandSubscription at QoS 0 (a command sent while
// the service is away is not kept for it to carry out later), turn
// every message received there into a command with ParseInstrumentCommand
// (the topic and payload are untrusted), carry it out as `kessor-cli batch`
// and `target` do, under the same lock rule, and answer on
// CommandResultTopic with CommandResultPayload, not retained. A refused
// message is answered too, with the reason, and nothing is sent to the
// instrument.

#include <optional>
#include <string>
#include <string_view>

#include "cli/mqtt_url.h"

enum class InstrumentCommandKind { kStart, kStop, kReset, kTarget };

struct InstrumentCommand {
  InstrumentCommandKind kind = InstrumentCommandKind::kStart;
  // kTarget: the target as the Run page's editor accepts it, in the batch
  // decimal places ("12.50"): the text to encode and write.
  std::string target;
};

// A command, or in `problem` why the message is not one.
struct ParsedCommand {
  std::optional<InstrumentCommand> command;
  std::string problem;
};

inline constexpr char kPressPayload[] = "PRESS";
// Longer than any target the value field can hold, written out in full.
inline constexpr std::size_t kMaxCommandPayload = 32;

// The topic one command arrives on.
std::string CommandTopic(const MqttTarget& target, const std::string& serial, InstrumentCommandKind kind);
// PREFIX/SERIAL/command/+ : every command of the instrument.
std::string CommandSubscription(const MqttTarget& target, const std::string& serial);
// PREFIX/SERIAL/command_result, where the service says how each ended.
std::string CommandResultTopic(const MqttTarget& target, const std::string& serial);

// The message as a command for the instrument with this serial number.
// Refused: a topic that is not one of its command topics, a button payload
// other than "PRESS", a payload longer than kMaxCommandPayload, a target
// that is not a number or does not fit the batch target in `batchPlaces`
// decimals (negative targets fit as far as the field holds them), and any
// target while the batch decimal places are not known (nullopt) or are more
// than the display shows.
ParsedCommand ParseInstrumentCommand(const MqttTarget& target, const std::string& serial,
                                     std::optional<int> batchPlaces, std::string_view topic,
                                     std::string_view payload);

// {"topic": the command's topic, "done": true or false, "message": what
// happened or why not}, texts printable, the topic cut to a sane length.
std::string CommandResultPayload(std::string_view topic, bool done, std::string_view message);
