#include "store/wifi_settings.h"

#ifdef _WIN32
#include <io.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/protection.h"
#include "platform/responder.h"
#include "protocol/number_text.h"
#include "store/operator_text.h"

namespace {

constexpr int kFlagCount = 4;
constexpr std::size_t kShortestFirstLine = 3;
constexpr char kLineEnd[] = "\r\n";

// Lines 2 to 7, in file order.
constexpr std::string WifiFileLines::* kTextLines[] = {
    &WifiFileLines::ssid,          &WifiFileLines::storedWifiPassword, &WifiFileLines::port,
    &WifiFileLines::remoteAddress, &WifiFileLines::dnsAddress,         &WifiFileLines::storedDnsPassword,
};

// The next line without its line end, cut at a NUL as a C string would be.
std::string_view NextLine(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  line = line.substr(0, line.find('\0'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string OpenPassword(const std::string& stored) {
  UnprotectResult result = UnprotectText(stored);
  switch (result.state) {
    case Unprotected::NotProtected:
      return stored;
    case Unprotected::Opened:
      return std::move(result.text);
    case Unprotected::Unreadable:
      break;
  }
  return {};
}

char Digit(int value) { return static_cast<char>('0' + std::clamp(value, 0, 9)); }

bool OneLine(const std::string& text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos; }

bool Fail(const std::u16string& reason) {
  CurrentResponder().ShowMessage(u"WifiSettings.txt could not be saved: " + reason + u".");
  return false;
}

// An empty password stays an empty line: there is nothing to hide.
bool Protect(const std::string& clear, std::string& line, std::string& why) {
  if (clear.empty()) {
    line.clear();
    return true;
  }
  std::optional<std::string> protectedLine = ProtectText(clear, &why);
  if (!protectedLine) return false;
  line = std::move(*protectedLine);
  return true;
}

bool Flush(std::FILE* file) {
  if (std::fflush(file) != 0) return false;
#ifdef _WIN32
  return _commit(_fileno(file)) == 0;
#else
  return ::fsync(fileno(file)) == 0;
#endif
}

}  // namespace

std::optional<WifiFileLines> ParseWifiFile(std::string_view bytes) {
  std::string_view rest = bytes;
  const std::string_view first = NextLine(rest);
  if (first.size() < kShortestFirstLine) return std::nullopt;
  WifiFileLines file;
  for (std::size_t i = 0; i < kFlagCount && i < first.size(); ++i) file.flags[i] = first[i] & 0x0F;
  for (auto line : kTextLines) file.*line = NextLine(rest);
  return file;
}

std::optional<WifiFileLines> ReadWifiFile() {
  std::FILE* file = std::fopen(kWifiFile, "rb");
  if (file == nullptr) return std::nullopt;
  std::vector<char> bytes(kWifiFileMax);
  const std::size_t size = std::fread(bytes.data(), 1, bytes.size(), file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return ParseWifiFile(std::string_view(bytes.data(), size));
}

NetworkSettings SessionSettings(const std::optional<WifiFileLines>& file) {
  NetworkSettings settings;
  if (!file) return settings;
  settings.NetworkEnabled = file->flags[0];
  settings.FixedAddress = file->flags[2];
  settings.AddressIsName = file->flags[3];
  settings.NetPort = ReadInteger(file->port);
  if (settings.AddressIsName == 1) {
    settings.RelayHost = file->remoteAddress;
  } else {
    // Strict dotted quad only; anything else leaves 0.0.0.0.
    in_addr address{};
    if (inet_pton(AF_INET, file->remoteAddress.c_str(), &address) == 1) {
      std::copy_n(reinterpret_cast<const uint8_t*>(&address), sizeof settings.RelayAddress, settings.RelayAddress);
    }
  }
  settings.RelayExtra = file->dnsAddress;
  return settings;
}

WifiSettings DialogSettings(const std::optional<WifiFileLines>& file) {
  WifiSettings settings;
  if (!file) return settings;
  settings.enabled = file->flags[0];
  settings.security = file->flags[1];
  settings.network = file->flags[2];
  settings.addressIsName = file->flags[3];
  settings.ssid = file->ssid;
  settings.wifiPassword = OpenPassword(file->storedWifiPassword);
  settings.port = file->port;
  settings.remoteAddress = file->remoteAddress;
  settings.dnsAddress = file->dnsAddress;
  settings.dnsPassword = OpenPassword(file->storedDnsPassword);
  return settings;
}

NetworkSettings LoadNetworkSettings() { return SessionSettings(ReadWifiFile()); }

void ReadWifiSettings(WifiSettings& settings) { settings = DialogSettings(ReadWifiFile()); }

bool SaveWifiSettings(const WifiSettings& settings) {
  for (const std::string* text : {&settings.ssid, &settings.port, &settings.remoteAddress, &settings.dnsAddress}) {
    if (!OneLine(*text)) return Fail(u"a setting holds a line break or a NUL character");
  }
  std::string wifiPassword;
  std::string dnsPassword;
  std::string why;
  if (!Protect(settings.wifiPassword, wifiPassword, why) || !Protect(settings.dnsPassword, dnsPassword, why)) {
    return Fail(u"the passwords could not be protected: " + LocalText(why));
  }

  std::string content{Digit(settings.enabled), Digit(settings.security), Digit(settings.network),
                      Digit(settings.addressIsName)};
  content += kLineEnd;
  const std::string* lines[] = {&settings.ssid,          &wifiPassword,        &settings.port,
                                &settings.remoteAddress, &settings.dnsAddress, &dnsPassword};
  for (const std::string* line : lines) {
    content += *line;
    content += kLineEnd;
  }

  std::FILE* file = std::fopen(kWifiTempFile, "wb");
  if (file == nullptr) return Fail(ErrorText(errno));
  bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size() && Flush(file);
  int error = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  std::error_code renamed;
  if (written) std::filesystem::rename(kWifiTempFile, kWifiFile, renamed);
  if (!written || renamed) {
    std::remove(kWifiTempFile);
    return Fail(written ? LocalText(renamed.message()) : ErrorText(error));
  }
  return true;
}
