#pragma once
// Where and when the network worker greets relay units: "WXhello" to the
// multicast group 224.1.2.51, or to the one relay address of the settings,
// once a second, the first at once.

#include <chrono>

#include "platform/relay_sockets.h"

class RelayGreeting {
 public:
  using Clock = std::chrono::steady_clock;

  // Greets `destination` (the group, or the relay address) at `port`.
  RelayGreeting(Ipv4Address destination, uint16_t port);

  Clock::time_point Due() const { return due_; }
  // A relay host name that resolved late: greeted there from now on, the
  // first greeting at once.
  void SetDestination(Ipv4Address destination) {
    destination_ = destination;
    due_ = Clock::now();
  }
  Ipv4Address Destination() const { return destination_; }
  // Sends the greeting when it is due.
  void SendIfDue(SocketHandle socket, Clock::time_point now);

 private:
  Ipv4Address destination_;
  uint16_t port_;
  Clock::time_point due_;
};

// The multicast group the relay units listen on, network byte order.
Ipv4Address GreetingGroup();
