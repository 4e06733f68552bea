#pragma once
// The settings of `kessor-cli serve`, from the file its --config option
// names (/etc/kessor-usb/serve.conf under the packaged systemd unit; the
// package's copy explains each line). One "key = value" per line; '#' at
// the start of a line or after a space begins a comment:
//
//   mqtt = mqtts://kessor@broker.example:8883/plant   broker and topic prefix (required)
//   interval = 1000                                   milliseconds between polls of each instrument
//   cafile = /etc/kessor-usb/broker-ca.pem            certificates to check an mqtts:// broker by
//   cert = /etc/kessor-usb/client.pem                 a client certificate to log in with (mqtts://)
//   key = /etc/kessor-usb/client.key                  its private key, readable by the service alone
//   password-file = /etc/kessor-usb/mqtt-password     the password of the URL's user, on its first line
//   discovery = yes                                   Home Assistant discovery messages
//   discovery-prefix = homeassistant                  the topic they go under
//   allow-commands = no                               batch start, stop and reset from the broker
//
// The file is outside input: its size, its lines and their count are
// bounded, and each line that is not one of the above is a problem
// "line N: why". The service is meant to refuse to start while there is
// any problem, naming each: a misspelt key ignored would run it with a
// setting its operator did not choose. The URL is only checked here for
// what the file must not hold (a password: the file is readable by
// everyone, the password file is not); the service parses it with the MQTT
// URL parser and may name `mqttLine` in what that finds.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Bounds on what is read; a hand-written file is a few dozen lines.
inline constexpr std::size_t kServeConfigFileMax = 64 * 1024;
inline constexpr std::size_t kServeConfigLineMax = 1024;
inline constexpr int kServeConfigLinesMax = 256;
// Polling every instrument at most 10 times a second, at least once an hour.
inline constexpr int kServeIntervalMinMs = 100;
inline constexpr int kServeIntervalMaxMs = 3600 * 1000;

struct ServeConfig {
  // mqtt:// or mqtts://, a user name allowed, no password.
  std::string mqtt;
  int mqttLine = 0;  // the line it is on; 0: none
  int intervalMs = 1000;
  std::string caFile;        // absolute; empty: the system's trusted certificates
  std::string certFile;      // absolute; the client certificate for mqtts://, with keyFile
  std::string keyFile;       // absolute; its private key, not encrypted
  std::string passwordFile;  // absolute; empty: no password
  bool discovery = true;  // on unless the file says no
  std::string discoveryPrefix = "homeassistant";
  bool allowCommands = false;
  // One text per problem, "line N: why", or without a line for what the
  // file as a whole lacks.
  std::vector<std::string> problems;
};

ServeConfig ParseServeConfig(std::string_view bytes);

// The file at `path`; a file that is missing, not a regular file, larger
// than kServeConfigFileMax or unreadable is a problem of its own.
ServeConfig ReadServeConfig(const std::string& path);
