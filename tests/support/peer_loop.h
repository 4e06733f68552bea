#pragma once
// The thread behind HostilePeers: every peer's socket and where it stands,
// served in one poll loop that sleeps until a socket is ready, the next
// paced step is due or the caller wakes it.

#include <netinet/in.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "tests/support/hostile_peers.h"

namespace hostile {

// What the peers' thread and its callers share, under `mutex`.
struct PeerShared {
  std::mutex mutex;
  std::condition_variable changed;  // the counters changed
  PeerCounters counters;
  std::optional<sockaddr_in> target;
  bool stopping = false;
};

// Runs the peers until `shared.stopping` is seen; `wake_fd` (an eventfd)
// ends a wait early, `greeting_fd` (-1: none) hears the tool's greetings.
// Every socket it made is closed when it returns.
void RunPeers(const PeerOptions& options, PeerShared& shared, int wake_fd, int greeting_fd);

// The IPv4 address in `text`; throws std::invalid_argument.
in_addr ParseAddress(const std::string& text);

}  // namespace hostile
