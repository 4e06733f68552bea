#pragma once
// Where and when the network worker greets relay units: "WXhello" to the
// multicast group 224.1.2.51, or to the one relay address of the settings,
// once a second, the first at once.

#include <chrono>
#include <string>

#include "platform/relay_sockets.h"

class RelayGreeting {
 public:
  using Clock = std::chrono::steady_clock;

  // fixedAddress: greet `relayAddress`, or with a host name the address
  // `relayHost` resolves to.
  RelayGreeting(bool fixedAddress, bool addressIsName, Ipv4Address relayAddress, std::string relayHost,
                uint16_t port);

  Clock::time_point Due() const { return due_; }
  // Sends the greeting when it is due. A host name not resolved yet is
  // looked up first (each cycle while it fails; the group is greeted
  // meanwhile). Returns false when the name failed to resolve this time.
  bool SendIfDue(SocketHandle socket, Clock::time_point now);

 private:
  Ipv4Address destination_;
  std::string relayHost_;
  bool resolvePending_ = false;  // a host name not resolved yet
  uint16_t port_;
  Clock::time_point due_;
};

// The multicast group the relay units listen on, network byte order.
Ipv4Address GreetingGroup();
