#pragma once
// Peers on loopback that misbehave against the tool's relay listener: N
// connections of one kind, each optionally from its own local source
// address (127.0.0.2, 127.0.0.3, ... are all on `lo`), kept up until Stop().
// A peer the tool closes, or one whose connect fails, connects again after
// a pause, so the pressure lasts as long as the peers run.
//
// The peers learn where to go either from the caller (Target) or as a relay
// unit does, from the tool's greeting: the TCP kinds connect to the
// greeting's source at NetPort+1, the datagram flood sends to the
// greeting's source port (the tool's own UDP socket).
//
// One thread serves every peer of an instance, blocked in poll() until a
// socket is ready or the next paced step is due.

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hostile {

struct PeerShared;

enum class PeerKind {
  kSilent,         // connects, says nothing, keeps the connection
  kGarbage,        // random bytes in small paced bursts
  kFlood,          // random bytes as fast as the socket takes them
  kHalfClose,      // connects and shuts its sending side at once
  kReconnect,      // connects, closes, connects again after the pause
  kKeepAliveOnly,  // answers the keep-alive byte 0xBD and nothing else
  kImpostor,       // answers the serial-number query with a given number, and readings requests
  kDatagramFlood,  // UDP datagrams, some of them copies of the greeting, at the greeting port
};

// The kind named on a command line ("silent", "keepalive-only", ...).
std::optional<PeerKind> ParsePeerKind(std::string_view name);
std::string_view PeerKindName(PeerKind kind);

struct PeerOptions {
  PeerKind kind = PeerKind::kSilent;
  int count = 1;
  // Peer i binds sources[i % size] before it connects; none: the system's choice.
  std::vector<std::string> sources;
  // Serial numbers of impostors, peer i taking serials[i % size]; at most 8 characters.
  std::vector<std::string> serials = {"99999999"};
  // How long a connection is kept before the peer leaves it and connects
  // again; none: until the tool closes it.
  std::optional<std::chrono::milliseconds> hold;
  // Before connecting again (after a close by either side or a failed connect).
  std::chrono::milliseconds pause{100};
  // Learn the target from the tool's greeting heard on this UDP port
  // (bound on any address; no other program may share it for unicast greetings).
  std::optional<std::uint16_t> greeting_port;
};

// What the peers of one instance have seen so far.
struct PeerCounters {
  std::uint64_t connects = 0;         // connections made (datagram flood: 0)
  std::uint64_t failed_connects = 0;  // refused or timed out before the tool accepted
  std::uint64_t closes_by_tool = 0;   // connections the tool ended (end of stream or reset)
  std::uint64_t open = 0;             // connections open now
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  std::uint64_t serial_answers = 0;   // impostors: serial-number queries answered
  std::uint64_t datagrams = 0;        // datagram flood: datagrams sent
};

class HostilePeers {
 public:
  // Starts the peers; they wait for a target. Throws std::system_error when
  // a socket, the wake descriptor or the greeting port cannot be had, and
  // std::invalid_argument for a source address that is not IPv4.
  explicit HostilePeers(PeerOptions options);
  ~HostilePeers();
  HostilePeers(const HostilePeers&) = delete;
  HostilePeers& operator=(const HostilePeers&) = delete;

  // Where the peers go: the tool's relay port (TCP kinds) or its UDP port
  // (datagram flood). Any thread; replaces a target learned before.
  void Target(const in_addr& host, std::uint16_t port);
  void Target(const std::string& host, std::uint16_t port);

  PeerCounters Counters() const;
  // Blocks until `condition` holds for the counters, at most `timeout`.
  bool WaitFor(const std::function<bool(const PeerCounters&)>& condition, std::chrono::milliseconds timeout) const;

  // Closes every connection and ends the thread; idempotent.
  void Stop();

 private:
  void Wake();

  const PeerOptions options_;
  std::unique_ptr<PeerShared> shared_;
  int wake_fd_ = -1;
  int greeting_fd_ = -1;
  std::thread thread_;
};

// Whether a socket can be bound to `address` on this machine (127.0.0.2 on
// a host whose loopback carries the whole 127.0.0.0/8).
bool CanBindAddress(const std::string& address);

}  // namespace hostile
