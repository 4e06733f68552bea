#include "tests/support/relay_side.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kGroup[] = "224.1.2.51";
constexpr int kPortTries = 20;
constexpr int kProbeWaitMs = 300;

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

bool TcpPortFree(int port) {
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(static_cast<uint16_t>(port));
  bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
  ::close(probe);
  return free;
}

int MillisecondsLeft(Clock::time_point until) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

int ConnectToTool(int port) {
  int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in tool = Loopback(port);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&tool), sizeof tool) != 0) {
    ::close(socket);
    return -1;
  }
  int one = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return socket;
}

bool ToolClosed(int socket, int timeoutMs) {
  auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd entry = {socket, POLLIN, 0};
    if (::poll(&entry, 1, MillisecondsLeft(until)) <= 0) return false;
    char scrap[64];
    ssize_t got = ::recv(socket, scrap, sizeof scrap, MSG_DONTWAIT);
    if (got == 0) return true;
    if (got < 0) return errno == ECONNRESET;
  }
}

GreetingListener::GreetingListener(bool joinGroup) {
  for (int attempt = 0; attempt < kPortTries && port_ == 0; ++attempt) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local = Loopback(0);
    if (joinGroup) local.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t size = sizeof local;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&local), size) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
      throw std::runtime_error("greeting listener");
    }
    int port = ntohs(local.sin_port);
    if (port < 65535 && TcpPortFree(port + 1)) {
      port_ = port;
    } else {
      ::close(socket_);
    }
  }
  if (port_ == 0) throw std::runtime_error("no free port pair");
  if (joinGroup) {
    ip_mreq membership{};
    inet_pton(AF_INET, kGroup, &membership.imr_multiaddr);
    membership.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    joined_ = ::setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0;
  }
}

GreetingListener::~GreetingListener() { ::close(socket_); }

bool GreetingListener::HearsGroupProbe() {
  int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  in_addr loopback{};
  loopback.s_addr = htonl(INADDR_LOOPBACK);
  ::setsockopt(sender, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
  sockaddr_in group = Loopback(port_);
  inet_pton(AF_INET, kGroup, &group.sin_addr);
  const char probe[] = "probe";
  bool sent = ::sendto(sender, probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&group), sizeof group) > 0;
  ::close(sender);
  if (!sent) return false;
  for (const Greeting& g : Collect(Clock::now() + std::chrono::milliseconds(kProbeWaitMs))) {
    if (g.bytes == std::string(probe, sizeof probe)) return true;
  }
  return false;
}

std::vector<Greeting> GreetingListener::Collect(Clock::time_point until) {
  std::vector<Greeting> got;
  for (;;) {
    pollfd entry = {socket_, POLLIN, 0};
    if (::poll(&entry, 1, MillisecondsLeft(until)) <= 0) return got;
    char bytes[64];
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    ssize_t size = ::recvfrom(socket_, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (size >= 0) got.push_back({Clock::now(), std::string(bytes, static_cast<size_t>(size)), from});
  }
}
