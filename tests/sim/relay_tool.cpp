#include "tests/sim/relay_tool.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "sim/greeting_listener.h"

namespace simtest {
namespace {

using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// The tool greets once a second; a test greets more often so that a unit
// that has just noticed a closed connection does not keep it waiting.
constexpr Ms kGreetEvery{50};
constexpr int kPortAttempts = 20;

sockaddr_in Address(const char* text, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, text, &a.sin_addr);
  return a;
}

bool BindUdp(int socket, std::uint16_t port) {
  const sockaddr_in a = Address("0.0.0.0", port);
  return ::bind(socket, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

int Remaining(SteadyClock::time_point deadline) {
  const auto left = std::chrono::ceil<Ms>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool SetMulticastLoopback(int socket) {
  const in_addr loopback{htonl(INADDR_LOOPBACK)};
  return ::setsockopt(socket, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback) == 0;
}

}  // namespace

RelayConnection::~RelayConnection() { ::close(fd_); }

void RelayConnection::Send(const Bytes& bytes) {
  // A unit that has hung up makes this fail; the reads that follow tell.
  [[maybe_unused]] const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

Bytes RelayConnection::Read(std::size_t n, Ms timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  Bytes out;
  while (out.size() < n) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, Remaining(deadline)) <= 0) break;
    std::array<std::uint8_t, 256> buf;
    const ssize_t got = ::recv(fd_, buf.data(), std::min(buf.size(), n - out.size()), 0);
    if (got <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + got);
  }
  return out;
}

bool RelayConnection::StaysSilent(Ms quiet) {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(quiet.count())) == 0;
}

bool RelayConnection::ClosedByUnit(Ms timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, Remaining(deadline)) <= 0) return false;
    std::uint8_t byte;
    const ssize_t got = ::recv(fd_, &byte, 1, 0);
    if (got == 0 || (got < 0 && errno == ECONNRESET)) return true;
    if (got < 0) return false;
  }
}

RelayTool::RelayTool() {
  for (int attempt = 0; attempt < kPortAttempts && net_port_ == 0; ++attempt) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Address("127.0.0.1", 0);
    socklen_t size = sizeof a;
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      throw std::runtime_error("cannot bind a loopback port");
    const std::uint16_t port = ntohs(a.sin_port);
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool free = port > 1 && BindUdp(probe, static_cast<std::uint16_t>(port - 1));
    ::close(probe);
    if (free && ::listen(listener_, 8) == 0) {
      net_port_ = static_cast<std::uint16_t>(port - 1);
    } else {
      ::close(listener_);
      listener_ = -1;
    }
  }
  if (net_port_ == 0) throw std::runtime_error("no free pair of loopback ports");
  udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  SetMulticastLoopback(udp_);
}

RelayTool::~RelayTool() {
  ::close(udp_);
  ::close(listener_);
}

void RelayTool::SendDatagram(std::string_view datagram) {
  const sockaddr_in to = Address("127.0.0.1", net_port_);
  ::sendto(udp_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void RelayTool::Greet() { SendDatagram(sim::kGreeting); }

std::optional<std::string> RelayTool::GreetGroup() {
  const sockaddr_in to = Address(sim::kGreetingGroup, net_port_);
  if (::sendto(udp_, sim::kGreeting.data(), sim::kGreeting.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) < 0)
    return std::string("sending to the group on loopback: ") + std::strerror(errno);
  return std::nullopt;
}

std::unique_ptr<RelayConnection> RelayTool::Accept(Ms timeout) {
  pollfd p{listener_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return nullptr;
  const int s = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  return s < 0 ? nullptr : std::make_unique<RelayConnection>(s);
}

std::unique_ptr<RelayConnection> RelayTool::AcceptGreeted(bool group, Ms timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  while (SteadyClock::now() < deadline) {
    if (group)
      GreetGroup();
    else
      Greet();
    if (auto c = Accept(std::min(kGreetEvery, Ms(Remaining(deadline))))) return c;
  }
  return nullptr;
}

std::optional<std::string> LoopbackMulticastRefusal() {
  const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const auto done = [&](std::optional<std::string> reason) {
    ::close(receiver);
    ::close(sender);
    return reason;
  };
  sockaddr_in local = Address("0.0.0.0", 0);
  socklen_t size = sizeof local;
  if (::bind(receiver, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      ::getsockname(receiver, reinterpret_cast<sockaddr*>(&local), &size) != 0)
    return done("cannot bind a UDP port");
  ip_mreq membership{};
  ::inet_pton(AF_INET, sim::kGreetingGroup, &membership.imr_multiaddr);
  membership.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
  if (::setsockopt(receiver, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
    return done(std::string("the kernel refuses to join the group on lo: ") + std::strerror(errno));
  if (!SetMulticastLoopback(sender)) return done("the kernel refuses lo as the multicast interface");
  const sockaddr_in to = Address(sim::kGreetingGroup, ntohs(local.sin_port));
  if (::sendto(sender, "probe", 5, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
    return done(std::string("the kernel refuses to send to the group on lo: ") + std::strerror(errno));
  pollfd p{receiver, POLLIN, 0};
  if (::poll(&p, 1, 1000) <= 0) return done("a datagram sent to the group on lo does not arrive");
  return done(std::nullopt);
}

}  // namespace simtest
