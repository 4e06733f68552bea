#pragma once
// The tool's end of the relay-unit protocol with plain sockets: a TCP
// listener on loopback at NetPort+1, greetings by UDP, and the connections
// the units make, read with deadlines (blocking in poll()).

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <memory>

#include "tests/sim/pty_client.h"

namespace simtest {

class RelayConnection {
 public:
  explicit RelayConnection(int socket) : fd_(socket) {}
  ~RelayConnection();
  RelayConnection(const RelayConnection&) = delete;
  RelayConnection& operator=(const RelayConnection&) = delete;

  void Send(const Bytes& bytes);
  // Up to n bytes; fewer when the time-out passes or the unit closes.
  Bytes Read(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(2));
  Bytes Ask(const Bytes& frame, std::size_t n) {
    Send(frame);
    return Read(n);
  }
  // True when nothing arrives for `quiet` (the connection stays open).
  bool StaysSilent(std::chrono::milliseconds quiet);
  // True when the unit closes the connection within the time-out.
  bool ClosedByUnit(std::chrono::milliseconds timeout = std::chrono::seconds(2));

 private:
  int fd_;
};

class RelayTool {
 public:
  // Listens on a free loopback port L whose predecessor L-1, the greeting
  // port, is free for UDP too.
  RelayTool();
  ~RelayTool();
  RelayTool(const RelayTool&) = delete;
  RelayTool& operator=(const RelayTool&) = delete;

  std::uint16_t NetPort() const { return net_port_; }

  // One greeting to the units' port on 127.0.0.1; any datagram there.
  void Greet();
  void SendDatagram(std::string_view datagram);
  // Empty when the kernel refuses to send to the group on loopback; else the reason.
  std::optional<std::string> GreetGroup();

  // Greets as the tool does, but more often, until a unit connects.
  std::unique_ptr<RelayConnection> AcceptGreeted(bool group = false,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // A connection already under way, without greeting.
  std::unique_ptr<RelayConnection> Accept(std::chrono::milliseconds timeout);

 private:
  int listener_ = -1;
  int udp_ = -1;
  std::uint16_t net_port_ = 0;
};

// Empty when the kernel delivers a datagram sent to the greeting group on
// loopback to a member socket; else why not.
std::optional<std::string> LoopbackMulticastRefusal();

}  // namespace simtest
