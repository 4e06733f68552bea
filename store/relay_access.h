#pragma once
// "RelayAccess.txt" in the current working directory, beside
// WifiSettings.txt: which relay-unit connections the listener takes. An
// optional file of this tool's own, one setting per line:
//
//   # comments and blank lines are ignored
//   bind 192.168.10.5     listen on this local address only
//   allow 10.20.0.0/16    also accept relay units from this range (repeatable)
//   allow 192.0.2.7       a single address
//   own-subnets no        do not accept the host's own subnets (yes by default)
//
// The file is outside input: lines and their count are bounded, and a line
// that is not one of the above is reported with its number and ignored.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kRelayAccessFile[] = "RelayAccess.txt";
// Bounds on what is read; a hand-written file is a few lines.
inline constexpr std::size_t kRelayAccessFileMax = 64 * 1024;
inline constexpr std::size_t kRelayAccessLineMax = 200;
inline constexpr int kRelayAccessLinesMax = 256;

// A range of IPv4 addresses: `network` with its first `prefix` bits
// significant. Host byte order.
struct AddressRange {
  uint32_t network = 0;
  int prefix = 32;

  uint32_t Mask() const { return prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix); }
  bool Contains(uint32_t address) const { return (address & Mask()) == network; }
  bool operator==(const AddressRange&) const = default;
};

struct RelayAccess {
  // Local address the listener binds to, host byte order; 0: every one.
  uint32_t bindAddress = 0;
  // Peers from the subnets of the host's own interfaces are taken.
  bool ownSubnets = true;
  std::vector<AddressRange> allow;
  // One text per line that was not taken, "line N: why".
  std::vector<std::string> problems;
  // The file was there (and readable).
  bool fromFile = false;
};

RelayAccess ParseRelayAccess(std::string_view bytes);

// The file of the working directory; the defaults when there is none. A
// file that exists but cannot be read is a problem of its own.
RelayAccess ReadRelayAccess();

// A strict dotted quad ("192.0.2.7": four decimal parts 0..255, no leading
// zeros), host byte order; false for anything else.
bool ParseDottedQuad(std::string_view text, uint32_t& address);
// "a.b.c.d" for a host-order address.
std::string DottedQuad(uint32_t address);
// "10.20.0.0/16", or the bare address for a single one.
std::string RangeText(const AddressRange& range);
