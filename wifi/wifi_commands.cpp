/*
 * Turns the Wi-Fi settings into a list of finished frames, then sends them in list order over the
 * link. Building comes before sending, so a value that yields no frame never reaches the link and
 * leaves the retry budget untouched.
 */
#include "wifi/wifi_commands.h"

#include "link/exchanges.h"
#include "protocol/frames.h"

namespace {

constexpr uint8_t kSsid = kWifiFirst;
constexpr uint8_t kWifiPassword = kWifiFirst + 1;
constexpr uint8_t kPort = kWifiFirst + 2;
constexpr uint8_t kRemoteAddress = kWifiFirst + 3;
constexpr uint8_t kDnsAddress = kWifiFirst + 4;
constexpr uint8_t kDnsPassword = kWifiFirst + 5;
constexpr int kLan = 0;

void AddText(std::vector<WifiFrame>& frames, uint8_t lead, const std::string& text) {
  WifiFrame frame{};
  if (BuildWifiText(frame.data(), frame.size(), lead, text) > 0) frames.push_back(frame);
}

}  // namespace

std::vector<WifiFrame> WifiCommandFrames(const WifiCommandValues& values) {
  std::vector<WifiFrame> frames;
  AddText(frames, kSsid, values.ssid);
  AddText(frames, kWifiPassword, values.wifiPassword);
  AddText(frames, kPort, values.port);
  if (values.networkType != kLan) {
    AddText(frames, kRemoteAddress, values.address);
    if (values.addressIsName == 1) {
      AddText(frames, kDnsAddress, values.dnsAddress);
      AddText(frames, kDnsPassword, values.dnsPassword);
    }
  }
  WifiFrame flags{};
  if (BuildWifiFlags(flags.data(), values.wifiEnabled, values.securityType, values.networkType,
                     values.addressIsName) > 0) {
    frames.push_back(flags);
  }
  return frames;
}

bool SendWifiCommands(InstrumentLink& link, const std::vector<WifiFrame>& frames) {
  int budget = kWifiRetryBudget;
  for (const WifiFrame& frame : frames) {
    while (!SendText(link, frame.data(), true)) {
      // Five failures take the budget to 0 and each earns a resend; the sixth takes it to -1 and
      // moves on to the next frame.
      const bool again = budget > 0;
      --budget;
      if (!again) break;
    }
  }
  // Exactly 0 still counts as success: the fifth resend was acknowledged.
  return budget >= 0;
}
