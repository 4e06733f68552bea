#pragma once
// The relay units' side of the network worker, over loopback: datagram
// listeners that catch the greeting, and connections to the worker's
// listener. Plain sockets, as a relay unit has them.

#include <netinet/in.h>

#include <chrono>
#include <string>
#include <vector>

// A TCP connection to the tool's listener on 127.0.0.1:port; -1 on failure.
int ConnectToTool(int port);
// Whether the tool has closed its end: reading gives end of file within the
// time-out (bytes the tool sent before are skipped).
bool ToolClosed(int socket, int timeoutMs);

struct Greeting {
  std::chrono::steady_clock::time_point at;
  std::string bytes;
  sockaddr_in from{};  // the greeting socket it came from
};

class GreetingListener {
 public:
  // Unicast on 127.0.0.1, or a member of the relay group 224.1.2.51 on the
  // loopback interface. The port is free for UDP, and the next port is free
  // for TCP (where the worker will listen).
  explicit GreetingListener(bool joinGroup = false);
  ~GreetingListener();
  GreetingListener(const GreetingListener&) = delete;
  GreetingListener& operator=(const GreetingListener&) = delete;

  int port() const { return port_; }
  // The group membership was granted.
  bool joined() const { return joined_; }
  // Sends a datagram to the group from a socket of its own and says whether
  // it came back here: the kernel delivers multicast on loopback.
  bool HearsGroupProbe();
  // The datagrams that arrive until `until`.
  std::vector<Greeting> Collect(std::chrono::steady_clock::time_point until);

 private:
  int socket_ = -1;
  int port_ = 0;
  bool joined_ = false;
};
