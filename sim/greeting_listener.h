#pragma once
// The relay units' ear for the tool's greeting. The tool sends "WXhello" once
// a second to the multicast group 224.1.2.51 (or to one unit's own address)
// at UDP port NetPort; a unit that hears it connects back by TCP to the
// sender at NetPort+1.
//
// One listener serves every unit of the process: it binds the port on any
// local address, joins the group on one interface, and hands each greeting
// to every unit. Units cannot each have a socket of their own, because a
// unicast datagram reaches only one of the sockets sharing a port.

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace sim {

inline constexpr std::string_view kGreeting = "WXhello";  // 7 bytes, no terminator
inline constexpr char kGreetingGroup[] = "224.1.2.51";
inline constexpr std::uint16_t kDefaultNetPort = 50111;
inline constexpr char kDefaultRelayInterface[] = "127.0.0.1";

// Where the tool listens for relay connections: the greeting port plus one, in 16 bits.
inline std::uint16_t ToolPort(std::uint16_t net_port) { return static_cast<std::uint16_t>(net_port + 1); }

class GreetingListener {
 public:
  // Called on the listener's thread with the greeting's source address.
  using OnGreeting = std::function<void(const in_addr& tool)>;

  // Binds UDP `net_port` and starts listening. Throws std::invalid_argument
  // for an interface that is not an IPv4 address, std::system_error when the
  // port cannot be bound. A group that cannot be joined only leaves
  // MulticastJoined() false (greetings sent to a unit's address still work).
  GreetingListener(std::uint16_t net_port, const std::string& interface_address, OnGreeting on_greeting);
  ~GreetingListener();
  GreetingListener(const GreetingListener&) = delete;
  GreetingListener& operator=(const GreetingListener&) = delete;

  bool MulticastJoined() const { return join_error_ == 0; }
  int MulticastJoinError() const { return join_error_; }  // errno of the failed join

 private:
  void Listen();
  void TakeDatagram();

  const OnGreeting on_greeting_;
  int socket_ = -1;
  int wake_fd_ = -1;
  int join_error_ = 0;
  std::thread thread_;
};

}  // namespace sim
