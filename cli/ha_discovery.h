#pragma once
// Home Assistant MQTT discovery for one instrument: retained config
// messages on "<discovery prefix>/<component>/<node id>/<object id>/config"
// that make the instrument a device (named by its friendly name, identified
// by its serial number) with five sensors read from its readings messages
// on PREFIX/SERIAL/readings (reading_json.h):
//
//   Rate, Batch count, Batch target   state_class measurement
//   Total count                       state_class total_increasing
//   Batch status                      device_class enum, the status texts
//
// all available while PREFIX/SERIAL/status holds "online". A reading the
// instrument does not send (null) or that overflows ("HIGH") shows as
// unknown. No unit: the instrument's units are what its scaling makes them.
// With commands allowed, also the buttons Start, Stop and Reset and, once
// the batch decimal places are known, the number Batch target, sending on
// the command topics of mqtt_commands.h at QoS 1, never retained. Without
// them (or without known places for the number) their config topics get an
// empty retained payload, which removes what an earlier run put there.
//
// How the service uses it: publish DiscoveryConfigs for each instrument it
// serves, retained at QoS 1, whenever it connects to the broker and when
// HomeAssistantStatusTopic says "online". Publishing them again with new values is how a change shows: a
// rename in the names file or the batch decimal places read later update
// the same device and entities in place (the unique ids stay). An
// instrument taken out of service: publish DiscoveryRemoval.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/mqtt_url.h"

inline constexpr char kDefaultDiscoveryPrefix[] = "homeassistant";

struct DiscoveredInstrument {
  std::string serial;        // as the instrument reports it; made printable here
  std::string friendlyName;  // empty: the device is named by its serial number
  std::optional<int> batchPlaces;  // the batch decimal places, once its settings are read
  bool commandsAllowed = false;
};

struct DiscoveryMessage {
  std::string topic;
  std::string payload;  // JSON; empty to remove
  bool retain = true;
};

// Where discovery and readings go: the discovery prefix, and the broker
// target whose prefix the readings topics use.
struct DiscoveryTarget {
  std::string discoveryPrefix = kDefaultDiscoveryPrefix;
  MqttTarget readings;
};

// "<discovery prefix>/status": Home Assistant says "online" there when it
// starts, and then wants every config again.
std::string HomeAssistantStatusTopic(const DiscoveryTarget& target);

// Every entity's config for the instrument, the command entities' empty
// when they are not offered.
std::vector<DiscoveryMessage> DiscoveryConfigs(const DiscoveryTarget& target, const DiscoveredInstrument& instrument);

// Empty retained payloads on every config topic the instrument can have.
std::vector<DiscoveryMessage> DiscoveryRemoval(const DiscoveryTarget& target, const std::string& serial);

// "kessor_" and the serial number with every character but [A-Za-z0-9_-]
// made '_': the node id, and the start of every unique id.
std::string DiscoveryNodeId(const std::string& serial);

// Why a discovery prefix cannot be used (empty when it can): it must be
// topic levels to publish on, without wildcards, empty levels or
// characters that are not printable.
std::string DiscoveryPrefixProblem(std::string_view prefix);
