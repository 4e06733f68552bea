#pragma once
// The IPv4 networks this host is on: address and netmask of each interface
// that is up, loopback included. POSIX getifaddrs here; GetAdaptersAddresses
// on Windows.

#include <cstdint>
#include <vector>

struct LocalNetwork {
  uint32_t address = 0;  // host byte order
  uint32_t netmask = 0;  // host byte order

  bool Contains(uint32_t peer) const { return (peer & netmask) == (address & netmask); }
  bool operator==(const LocalNetwork&) const = default;
};

// Empty when the interfaces cannot be listed.
std::vector<LocalNetwork> LocalNetworks();
