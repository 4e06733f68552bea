// Any bytes as the content of WifiSettings.txt, as the session and the Wi-Fi
// setup dialog read it.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/protection.h"
#include "store/wifi_settings.h"

namespace {

std::string keyFolder;

// One line's text: no line end inside, no NUL, never longer than the file.
bool Sane(const std::string& text) {
  return text.find('\n') == std::string::npos && text.find('\0') == std::string::npos &&
         text.size() <= kWifiFileMax;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A key of our own, so that marked lines get as far as the decryption.
  char folder[] = "/tmp/kessor-wifi-fuzz-XXXXXX";
  if (::mkdtemp(folder) == nullptr) std::abort();
  keyFolder = folder;
  ::setenv("XDG_CONFIG_HOME", folder, 1);
  if (!ProtectText("first use makes the key")) std::abort();
  std::atexit([] { std::filesystem::remove_all(keyFolder); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<WifiFileLines> file = ParseWifiFile(bytes);

  const NetworkSettings link = SessionSettings(file);
  if (!file) {
    if (link.NetPort != kDefaultNetPort || link.NetworkEnabled != 0 || !link.RelayHost.empty()) __builtin_trap();
  } else {
    for (int flag : file->flags) {
      if (flag < 0 || flag > 15) __builtin_trap();
    }
  }
  if (!Sane(link.RelayHost) || !Sane(link.RelayExtra)) __builtin_trap();
  // The link never gets a port it cannot greet at and listen above.
  if (link.NetPort < kLowestNetPort || link.NetPort > kHighestNetPort) __builtin_trap();
  const bool addressSet = link.RelayAddress[0] | link.RelayAddress[1] | link.RelayAddress[2] | link.RelayAddress[3];
  if (link.AddressIsName == 1 ? addressSet : !link.RelayHost.empty()) __builtin_trap();

  const WifiSettings settings = DialogSettings(file);
  if (!file && !(settings == WifiSettings{})) __builtin_trap();
  for (const std::string* text : {&settings.ssid, &settings.port, &settings.remoteAddress, &settings.dnsAddress}) {
    if (!Sane(*text)) __builtin_trap();
  }
  // An opened password is never longer than its protected line.
  if (settings.wifiPassword.size() > size || settings.dnsPassword.size() > size) __builtin_trap();
  return 0;
}
