#include "cli/mqtt_access.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// libmosquitto's value for "verify the server's certificate chain".
constexpr int kVerifyPeer = 1;
constexpr char kSystemCaFolder[] = "/etc/ssl/certs";

// A file TLS reads later, in the client's thread: there a missing one is
// only "a TLS error", so it is checked here, by name.
bool ReadableFile(const std::string& option, const std::string& path, std::string& problem) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || access(path.c_str(), R_OK) != 0) {
    problem = option + ": cannot read " + path + ": name a file this user may read";
    return false;
  }
  return true;
}

// A password file they may read is refused: the password is theirs then.
constexpr mode_t kReadableByOthers = S_IRGRP | S_IROTH;

// The first line of the password file, without its line end. Opened
// without waiting (a pipe would block) and checked as the file it opened.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& problem) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    problem = "--password-file: cannot read " + path + ": name a file this user may read";
    return false;
  }
  struct stat status {};
  std::string text;
  const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (regular && (status.st_mode & kReadableByOthers) == 0) {
    char buffer[kMaxPasswordFileBytes + 1];
    ssize_t got;
    while (text.size() <= static_cast<std::size_t>(kMaxPasswordFileBytes) &&
           (got = read(fd, buffer, sizeof buffer - text.size())) > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  if (!regular || status.st_size > kMaxPasswordFileBytes) {
    problem = "--password-file: " + path + " is not a regular file of at most " +
              std::to_string(kMaxPasswordFileBytes) + " bytes";
    return false;
  }
  if ((status.st_mode & kReadableByOthers) != 0) {
    problem = "--password-file: other users may read " + path + ": chmod 600 " + path;
    return false;
  }
  password = text.substr(0, text.find('\n'));
  if (!password.empty() && password.back() == '\r') password.pop_back();
  // libmosquitto takes the password as a C string.
  if (password.empty() || password.find('\0') != std::string::npos) {
    problem = "--password-file: the first line of " + path + " is not a password";
    return false;
  }
  return true;
}

// An encrypted client key is not supported: OpenSSL would otherwise ask for
// its passphrase on the terminal, where a service has nobody to answer.
int NoKeyPassphrase(char*, int, int, void*) { return 0; }

}  // namespace

bool ReadMqttAccess(const MqttAccessOptions& options, MqttAccess& access, std::string& problem) {
  const bool tlsFiles = !options.caFile.empty() || !options.certFile.empty() || !options.keyFile.empty();
  if (tlsFiles && !access.tls) {
    problem = "--cafile, --cert and --key are for an mqtts:// URL";
    return false;
  }
  if (options.certFile.empty() != options.keyFile.empty()) {
    problem = "--cert and --key go together: the client certificate and its private key";
    return false;
  }
  if ((!options.caFile.empty() && !ReadableFile("--cafile", options.caFile, problem)) ||
      (!options.certFile.empty() && !ReadableFile("--cert", options.certFile, problem)) ||
      (!options.keyFile.empty() && !ReadableFile("--key", options.keyFile, problem))) {
    return false;
  }
  access.caFile = options.caFile;
  access.certFile = options.certFile;
  access.keyFile = options.keyFile;

  if (!options.passwordFile.empty()) {
    if (access.user.empty()) {
      problem = "--password-file needs a user name in the URL: mqtt[s]://USER@HOST/...";
      return false;
    }
    std::string password;
    if (!ReadPasswordFile(options.passwordFile, password, problem)) return false;
    access.password = password;
  } else if (const char* password = std::getenv(kMqttPasswordVariable); password && *password && !access.user.empty()) {
    // Without a user name in the URL the variable is not meant for this
    // broker, and left alone.
    access.password = password;
  }
  return true;
}

std::string ApplyMqttAccess(mosquitto* client, const MqttAccess& access) {
  if (!access.user.empty()) {
    const int result = mosquitto_username_pw_set(client, access.user.c_str(),
                                                 access.password ? access.password->c_str() : nullptr);
    if (result != MOSQ_ERR_SUCCESS) return std::string("cannot set the MQTT login: ") + mosquitto_strerror(result);
  }
  if (!access.tls) return {};
  // Without a CA file, the CAs the system trusts: OpenSSL's default store
  // (which SSL_CERT_FILE and SSL_CERT_DIR may move) and the system's CA
  // folder, which libmosquitto wants named.
  const bool systemCas = access.caFile.empty();
  if (systemCas) mosquitto_int_option(client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
  auto orNull = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
  int result = mosquitto_tls_set(client, orNull(access.caFile), systemCas ? kSystemCaFolder : nullptr,
                                 orNull(access.certFile), orNull(access.keyFile), NoKeyPassphrase);
  // Both are libmosquitto's defaults; set all the same, since nothing here
  // may ever connect unverified.
  if (result == MOSQ_ERR_SUCCESS) result = mosquitto_tls_opts_set(client, kVerifyPeer, nullptr, nullptr);
  if (result == MOSQ_ERR_SUCCESS) result = mosquitto_tls_insecure_set(client, false);
  if (result != MOSQ_ERR_SUCCESS) {
    return std::string("cannot set up TLS for MQTT: ") + mosquitto_strerror(result) +
           ": check --cafile, --cert and --key";
  }
  return {};
}
