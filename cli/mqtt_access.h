#pragma once
// How the client gets into the broker: TLS for an mqtts:// URL (the
// server's certificate and host name always verified, against the system's
// CA store or one CA file; optionally a client certificate), and a login
// (the user name from the URL, the password from a file or the
// environment, never from the command line).
//
// The command line is read once, before any instrument is touched:
// ParseMqttUrl takes the scheme and the user name from the URL, then
// ReadMqttAccess the options and the environment, checking every file they
// name. ApplyMqttAccess sets up each libmosquitto client with the result
// before it connects: MqttPublisher does that for watch, and the service
// hands the same MqttAccess to its client.
//
// The password is a secret: no message, warning or log line holds it.

#include <optional>
#include <string>

struct mosquitto;

// The environment variable a password may come from, when there is no
// --password-file.
inline constexpr char kMqttPasswordVariable[] = "KESSOR_MQTT_PASSWORD";
// A password file is read only up to this size: its first line is the
// password.
inline constexpr long kMaxPasswordFileBytes = 4096;

struct MqttAccess {
  bool tls = false;      // mqtts://
  std::string caFile;    // the CAs to trust; empty: the system's store
  std::string certFile;  // the client certificate and its key: both or neither
  std::string keyFile;
  std::string user;                     // empty: no login
  std::optional<std::string> password;  // with a user only
};

// The access options as the command line gives them; empty: not given.
struct MqttAccessOptions {
  std::string caFile;
  std::string certFile;
  std::string keyFile;
  std::string passwordFile;
};

// Completes `access` (tls and user set from the URL) with the options and
// KESSOR_MQTT_PASSWORD (--password-file wins over it); false with what is
// wrong in `problem`, which never quotes the password.
bool ReadMqttAccess(const MqttAccessOptions& options, MqttAccess& access, std::string& problem);

// Sets the client up for TLS and the login before its first connect. The
// problem, or empty.
std::string ApplyMqttAccess(mosquitto* client, const MqttAccess& access);
