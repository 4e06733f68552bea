#pragma once
// The seven Wi-Fi commands that write a relay unit's settings into an
// instrument, and how they are sent.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/instrument_link.h"

// Unacknowledged commands that are sent again, shared by the whole sequence.
inline constexpr int kWifiRetryBudget = 5;
// Lead byte, the longest text (a DNS address or host name of 64), CR, NUL.
inline constexpr std::size_t kWifiFrameSize = 1 + 64 + 1 + 1;
using WifiFrame = std::array<uint8_t, kWifiFrameSize>;

// What the commands carry, one byte per character.
struct WifiCommandValues {
  int wifiEnabled = 0;
  int securityType = 0;
  int networkType = 0;
  int addressIsName = 0;
  std::string ssid;
  std::string wifiPassword;
  std::string port;
  std::string address;  // the host name, or the four address bytes
  std::string dnsAddress;
  std::string dnsPassword;
};

// In sending order: 0xC0 SSID, 0xC1 password, 0xC2 port; with the Internet
// 0xC3 address and, for a name, 0xC4 DNS address and 0xC5 DNS password; last
// 0xC6 with the four flag digits. A frame that cannot be built (a text too
// long for it, a NUL, a flag above 9) is left out.
std::vector<WifiFrame> WifiCommandFrames(const WifiCommandValues& values);

// Sends each frame waiting for the acknowledgement. An unacknowledged frame
// is sent again while the shared budget lasts; once it is spent, every later
// frame is sent once. True when the budget was not overdrawn.
bool SendWifiCommands(InstrumentLink& link, const std::vector<WifiFrame>& frames);
