// Any bytes as the service's configuration file.
#include <string_view>

#include "cli/serve_config.h"

namespace {

bool Printable(const std::string& text) {
  for (char c : text) {
    if (c != '\t' && (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ServeConfig config = ParseServeConfig({reinterpret_cast<const char*>(data), size});
  if (config.intervalMs < kServeIntervalMinMs || config.intervalMs > kServeIntervalMaxMs) __builtin_trap();
  // What was taken is plain text; paths are absolute.
  for (const std::string* text : {&config.mqtt, &config.caFile, &config.passwordFile, &config.discoveryPrefix}) {
    if (!Printable(*text)) __builtin_trap();
  }
  if (!config.caFile.empty() && config.caFile[0] != '/') __builtin_trap();
  if (!config.passwordFile.empty() && config.passwordFile[0] != '/') __builtin_trap();
  // A URL taken holds no password before its host.
  if (!config.mqtt.empty()) {
    const std::string_view rest = std::string_view(config.mqtt).substr(config.mqtt.find("://") + 3);
    const std::string_view authority = rest.substr(0, rest.find('/'));
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos) __builtin_trap();
  }
  // At most one problem a line read, one for the lines not read and two
  // for the file as a whole.
  if (config.problems.size() > static_cast<size_t>(kServeConfigLinesMax) + 3) __builtin_trap();
  return 0;
}
