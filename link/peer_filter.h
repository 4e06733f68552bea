#pragma once
// Which peers the relay listener lets in: by default the subnets of the
// host's own interfaces and the address the tool greets; RelayAccess.txt
// may switch the subnets off and add ranges. The interfaces are listed
// again, at most once a second, when a peer is not on any known one, so a
// network that came up since is found.

#include <chrono>
#include <vector>

#include "platform/local_networks.h"
#include "platform/relay_sockets.h"
#include "store/relay_access.h"

class PeerFilter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PeerFilter(const RelayAccess& access);

  // The greeted relay address (network byte order); 0 while none (the
  // group is greeted).
  void SetGreeted(Ipv4Address address) { greeted_ = address; }
  // Whether a connection from `peer` (network byte order) is taken.
  bool Allows(Ipv4Address peer, Clock::time_point now);

 private:
  bool OnLocalNetwork(uint32_t peer) const;

  bool ownSubnets_;
  std::vector<AddressRange> allow_;
  Ipv4Address greeted_ = 0;
  std::vector<LocalNetwork> networks_;
  Clock::time_point listedAt_{};
  bool listed_ = false;
};
