#pragma once
// "WifiSettings.txt" in the current working directory: seven lines, written
// with CR LF, read with CR LF or LF alone, one byte per character.
//
//   1  four flag digits: enabled, security, network, address-is-name
//   2  SSID            3  Wi-Fi password (protected)   4  port
//   5  remote address  6  DNS address                 7  DNS password (protected)
//
// Readers keep the low four bits of each of the first four characters of
// line 1 (a line of three gives 0 for the fourth). A first line shorter
// than three characters makes the whole file count as absent. Each line's
// text ends at its first NUL byte. A password line without the protection
// marker is clear text; a protected one this user cannot open reads empty.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr char kWifiFile[] = "WifiSettings.txt";
// Written first, then renamed over the file, so a failed save leaves the
// old file whole.
inline constexpr char kWifiTempFile[] = "WifiSettings.txt.tmp";
inline constexpr int kDefaultNetPort = 50111;
// Reading stops here; a file we wrote is a few hundred bytes.
inline constexpr std::size_t kWifiFileMax = 64 * 1024;

// What the Wi-Fi setup dialog shows and saves; defaults as with no file.
struct WifiSettings {
  int enabled = 1;        // network access: 0 off, 1 on
  int security = 1;       // 0 none, 1 WPA, 2 WEP
  int network = 0;        // 0 LAN, 1 Internet (fixed remote address)
  int addressIsName = 0;  // line 5: 0 dotted IPv4 address, 1 domain name
  std::string ssid;
  std::string wifiPassword;
  std::string port;
  std::string remoteAddress;
  std::string dnsAddress;
  std::string dnsPassword;

  bool operator==(const WifiSettings&) const = default;
};

// The file's lines as stored: the passwords still in their stored form.
struct WifiFileLines {
  int flags[4] = {};  // each 0..15
  std::string ssid;
  std::string storedWifiPassword;
  std::string port;
  std::string remoteAddress;
  std::string dnsAddress;
  std::string storedDnsPassword;
};

// nullopt when line 1 has fewer than three characters.
std::optional<WifiFileLines> ParseWifiFile(std::string_view bytes);

// The file's lines; nullopt when there is no readable file.
std::optional<WifiFileLines> ReadWifiFile();

// What the instrument session takes from the file (field names as the
// session has them).
struct NetworkSettings {
  int NetworkEnabled = 0;
  int FixedAddress = 0;
  int AddressIsName = 0;
  int NetPort = kDefaultNetPort;
  uint8_t RelayAddress[4] = {};  // network byte order
  std::string RelayHost;
  std::string RelayExtra;
};

// Session side: NetPort 50111 without a file, else the integer value of line
// 4; RelayAddress is line 5 as a dotted IPv4 address (all zero when it is not
// one), or RelayHost line 5 when address-is-name is 1; RelayExtra line 6.
NetworkSettings SessionSettings(const std::optional<WifiFileLines>& file);

// Dialog side, with the passwords opened.
WifiSettings DialogSettings(const std::optional<WifiFileLines>& file);

// The session's settings from the file in the working directory.
NetworkSettings LoadNetworkSettings();

void ReadWifiSettings(WifiSettings& settings);

// Replaces the file. Flag values are clamped to 0..9 so that line 1 stays
// four digits; empty passwords are written as empty lines. False, with a
// message box naming the file and the reason, when a clear text holds CR, LF
// or NUL, when the passwords cannot be protected, or when the file cannot be
// written; the old file is then unchanged.
bool SaveWifiSettings(const WifiSettings& settings);
