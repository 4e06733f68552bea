#pragma once
// A broker stand-in on a loopback port that refuses the first client's
// login ("not authorised") and then lets nobody in: its listen queue is
// kept full, so the kernel drops the client's next connection attempts and
// a try to connect again hangs until TCP gives up, minutes later. A client
// must still end when told to.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class StallingBroker {
 public:
  StallingBroker() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(listener_, 0);  // room for one connection waiting to be accepted
    thread_ = std::thread([this, address] { Serve(address); });
  }
  ~StallingBroker() {
    shutdown(listener_, SHUT_RDWR);  // an accept still waiting returns
    thread_.join();
    if (filler_ >= 0) close(filler_);
    close(listener_);
  }
  StallingBroker(const StallingBroker&) = delete;
  StallingBroker& operator=(const StallingBroker&) = delete;

  int port() const { return port_; }

  // Whether the first login was refused within `timeout`.
  bool Refused(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return refused_; });
  }

 private:
  void Serve(sockaddr_in address) {
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    char connect[256];
    if (recv(client, connect, sizeof connect, 0) > 0) {
      // The queue filled before the answer: the client's next try meets it.
      filler_ = socket(AF_INET, SOCK_STREAM, 0);
      ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
      const unsigned char notAuthorised[] = {0x20, 0x02, 0x00, 0x05};  // CONNACK, return code 5
      send(client, notAuthorised, sizeof notAuthorised, MSG_NOSIGNAL);
      std::lock_guard lock(mutex_);
      refused_ = true;
      changed_.notify_all();
    }
    close(client);
  }

  int listener_ = -1;
  int filler_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool refused_ = false;
};
