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
//
// Only a regular file is read or replaced: a symbolic link, a folder or a
// FIFO of that name is refused, with a message naming it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kWifiFile[] = "WifiSettings.txt";
inline constexpr int kDefaultNetPort = 50111;
// The relay units connect to NetPort + 1, so the highest usable NetPort is
// one below the highest port.
inline constexpr int kLowestNetPort = 1;
inline constexpr int kHighestNetPort = 65534;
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
  std::string port = std::to_string(kDefaultNetPort);
  std::string remoteAddress;
  std::string dnsAddress;
  std::string dnsPassword;
  // Lines 3 and 7 as stored, when they are in protected form. While one is
  // set, saving writes it back byte for byte in place of its password, so a
  // password nobody changed survives even when it cannot be opened here.
  std::optional<std::string> storedWifiPassword;
  std::optional<std::string> storedDnsPassword;

  bool operator==(const WifiSettings&) const = default;
};

// What reading the file for the dialog found that the operator should hear
// of; each text empty when there is nothing to say.
struct WifiReadProblems {
  std::u16string file;          // the file was refused or could not be read
  std::u16string wifiPassword;  // why line 3 could not be opened
  std::u16string dnsPassword;   // why line 7 could not be opened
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

// The file's lines; nullopt when there is no readable file. Why a file that
// is there was not read is added to `problems`.
std::optional<WifiFileLines> ReadWifiFile(std::vector<std::u16string>& problems);

// The port line's integer value when the link can greet at it and listen at
// the port above it: kLowestNetPort..kHighestNetPort.
std::optional<int> UsableNetPort(std::string_view line);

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
  // What the operator should be told once about the file: the session
  // itself never shows them (the window does, kessor-cli prints them).
  std::vector<std::u16string> problems;
};

// Session side: NetPort 50111 without a file, else the integer value of line
// 4 when it is a usable port, and 50111 otherwise (with a problem when
// network access is on); RelayAddress is line 5 as a dotted IPv4 address
// (all zero when it is not one), or RelayHost line 5 when address-is-name is
// 1; RelayExtra line 6.
NetworkSettings SessionSettings(const std::optional<WifiFileLines>& file);

// Dialog side, with the passwords opened where they can be.
WifiSettings DialogSettings(const std::optional<WifiFileLines>& file, WifiReadProblems* problems = nullptr);

// The session's settings from the file in the working directory.
NetworkSettings LoadNetworkSettings();

WifiReadProblems ReadWifiSettings(WifiSettings& settings);

// Replaces the file through a private temporary file in the same folder,
// renamed over it once written and flushed. Flag values are clamped to 0..9
// so that line 1 stays four digits; empty passwords are written as empty
// lines. False, with a message box naming the file and the reason, when a
// text holds CR, LF or NUL, when the passwords cannot be protected, when the
// file is not a regular file, or when it cannot be written; the old file is
// then unchanged.
bool SaveWifiSettings(const WifiSettings& settings);
