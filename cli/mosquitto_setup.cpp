#include "cli/mosquitto_setup.h"

#include <mosquitto.h>

#include <cstring>

MosquittoLibrary::MosquittoLibrary() { mosquitto_lib_init(); }
MosquittoLibrary::~MosquittoLibrary() { mosquitto_lib_cleanup(); }

std::string TlsHandshakeProblem(int level, const char* text) {
  static constexpr char kOpenSslError[] = "OpenSSL Error";
  static constexpr char kHostName[] = "host name verification failed";
  if (level != MOSQ_LOG_ERR || !text) return {};
  if (std::strstr(text, kHostName)) return kHostName;
  if (std::strncmp(text, kOpenSslError, sizeof kOpenSslError - 1) != 0) return {};
  std::string reason = std::strrchr(text, ':') + 1;
  while (!reason.empty() && reason.front() == ' ') reason.erase(0, 1);
  return reason;
}
