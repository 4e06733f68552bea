#pragma once
// kessor-cli's arguments: a subcommand, its positional arguments and its
// options, checked before any port is touched.

#include <QStringList>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/mqtt_url.h"

struct CommandLine {
  std::string command;                 // list, names, watch, serve, backup, diff, restore, batch, target, batches, doctor
  std::vector<std::string> arguments;  // positional arguments after the command
  bool json = false;
  int intervalMs = 1000;
  int count = 0;  // readings to take; 0: until interrupted
  std::string csvFile;
  std::string outputFile;
  bool yes = false;    // restore without asking
  bool force = false;  // restore a backup of another serial number
  // How long to let relay units call back before the scan; unset: the
  // session's default.
  std::optional<int> relayWaitMs;
  std::optional<MqttTarget> mqtt;  // watch: the broker to publish the readings on
  MqttAccess mqttAccess;           // and how to get in: TLS, login
  std::optional<std::string> forget;  // names: the serial number whose record goes
  // serve: its settings file (instead of the options below), Home
  // Assistant discovery, commands from the broker, the log's detail.
  std::string configFile;
  bool discovery = true;
  std::string discoveryPrefix;  // empty: homeassistant
  bool allowCommands = false;
  bool verbose = false;
  // batches: the records that ended in [since, until), and CSV on standard
  // output instead of lines.
  std::optional<std::chrono::system_clock::time_point> since;
  std::optional<std::chrono::system_clock::time_point> until;
  bool csvOut = false;
};

// The parsed command line, or the failure to report: a usage error (exit
// 2), or the help text asked for (exit 0, printed on standard output).
struct ParseResult {
  std::optional<CommandLine> line;
  std::optional<Failure> failure;
  std::string help;  // without a line or a failure: the help or the version, printed as it is
};

ParseResult ParseCommandLine(const QStringList& arguments);
