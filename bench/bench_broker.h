#pragma once
// A mosquitto broker of the benchmark's own on a loopback port that keeps
// its sessions and their queued messages on disk: stopped with SIGTERM it
// saves them, started again with the same folder it takes them back, so a
// subscriber with a persistent session misses nothing published while it
// was reconnecting. Its log goes to mosquitto.log in the folder.

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "bench/child_process.h"

class BenchBroker {
 public:
  BenchBroker(const std::string& folder, int port) : port_(port), config_(folder + "/mosquitto.conf") {
    // Started by root, mosquitto would become the user "mosquitto", who
    // cannot write the folder: it stays the benchmark's user.
    const passwd* user = getpwuid(geteuid());
    std::ofstream(config_) << "user " << (user ? user->pw_name : "root") << "\nlistener " << port
                           << " 127.0.0.1\nallow_anonymous true\n"
                           << "persistence true\npersistence_location " << folder << "/\n"
                           // A subscriber away for a moment gets all of a
                           // 32-instrument plant's readings afterwards.
                           << "max_queued_messages 0\n"
                           << "log_dest file " << folder << "/mosquitto.log\n";
  }

  // Starts it and waits until it takes connections; false when it does not
  // within `timeout`.
  bool Start(std::chrono::milliseconds timeout) {
    process_.emplace(Program(), std::vector<std::string>{"-c", config_});
    if (process_->SpawnError() != 0) return false;
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!Listening()) {
      if (!process_->Alive() || std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // SIGTERM: it saves its sessions and ends.
  void Stop() { process_.reset(); }

  int Port() const { return port_; }

 private:
  static std::string Program() {
    for (const char* path : {"/usr/sbin/mosquitto", "/usr/local/sbin/mosquitto"})
      if (access(path, X_OK) == 0) return path;
    return "mosquitto";
  }

  bool Listening() const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
  }

  int port_;
  std::string config_;
  std::optional<ChildProcess> process_;
};
