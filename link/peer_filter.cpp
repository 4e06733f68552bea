/*
 * Decides from a peer's address alone whether its connection is taken: the greeted address first,
 * then the added ranges, then the cached interface subnets, which are listed afresh when all of
 * these miss.
 */
#include "link/peer_filter.h"

#include <arpa/inet.h>

#include <algorithm>

namespace {

constexpr auto kRelistAfter = std::chrono::seconds(1);

}  // namespace

PeerFilter::PeerFilter(const RelayAccess& access) : ownSubnets_(access.ownSubnets), allow_(access.allow) {}

bool PeerFilter::OnLocalNetwork(uint32_t peer) const {
  return std::any_of(networks_.begin(), networks_.end(), [&](const LocalNetwork& n) { return n.Contains(peer); });
}

bool PeerFilter::Allows(Ipv4Address peer, Clock::time_point now) {
  if (peer == 0) return false;
  if (greeted_ != 0 && peer == greeted_) return true;
  const uint32_t host = ntohl(peer);
  if (std::any_of(allow_.begin(), allow_.end(), [&](const AddressRange& r) { return r.Contains(host); })) return true;
  if (!ownSubnets_) return false;
  if (OnLocalNetwork(host)) return true;
  // Listed at 10.0 s, an unknown peer is refused at 10.4 s but causes a new listing at 11.0 s.
  if (listed_ && now < listedAt_ + kRelistAfter) return false;
  networks_ = LocalNetworks();
  listedAt_ = now;
  listed_ = true;
  return OnLocalNetwork(host);
}
