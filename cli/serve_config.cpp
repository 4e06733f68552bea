/*
 * Turns the text of a settings file into a ServeConfig, gathering a text for each problem rather
 * than stopping at the first. ReadServeConfig bounds the file and passes its bytes to
 * ParseServeConfig, which cuts them into lines, drops comments and outer blanks, splits at the
 * first '=' and lets Apply check and store the value. Keys are noted with their line numbers, so
 * that a second use is refused and CheckTogether can weigh settings against each other after the
 * last line. A refused value leaves its field at the default, so the result is fit for use only
 * while `problems` is empty.
 */
#include "cli/serve_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

// Each key here needs its branch in Apply, which reports no problem for a key it does not handle;
// a branch without an entry here is never reached.
constexpr const char* kKeys[] = {"mqtt",          "interval",  "cafile",           "cert",          "key",
                                  "password-file", "discovery", "discovery-prefix", "allow-commands"};
// Seven digits hold the upper bound of 3600000, and their largest number, 9999999, fits an int, so
// Milliseconds cannot overflow while it adds digits up.
constexpr std::size_t kIntervalDigitsMax = 7;

// '\r' counts as a space so that lines ending in CR LF read like the others.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The line without its comment: from a '#' at its start or after a space,
// so that a path or URL may still hold one.
std::string_view WithoutComment(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '#' && (i == 0 || IsSpace(line[i - 1]))) return line.substr(0, i);
  }
  return line;
}

// Plain ASCII text; tabs lay a file out as spaces do.
bool Printable(std::string_view text) {
  for (char c : text) {
    if (c == '\t') continue;
    // The cast matters where char is signed: bytes from 0x80 up would be negative. UTF-8 is thus
    // refused in keys and values, but not in comments, which are gone by now.
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  }
  return true;
}

bool HasSpace(std::string_view text) {
  for (char c : text) {
    if (IsSpace(c)) return true;
  }
  return false;
}

// Digits alone are taken: a sign, a decimal point or a unit gives nullopt. "0250" is 250, while
// "50" is a number but lies under the minimum of 100.
std::optional<int> Milliseconds(std::string_view text) {
  if (text.empty() || text.size() > kIntervalDigitsMax) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < kServeIntervalMinMs || value > kServeIntervalMaxMs) return std::nullopt;
  return value;
}

// Why `value` is no yes or no; empty when `out` holds it.
std::string YesNo(std::string_view key, std::string_view value, bool& out) {
  if (value != "yes" && value != "no") return std::string(key) + " takes yes or no";
  out = value == "yes";
  return {};
}

std::string AbsolutePath(std::string_view key, std::string_view value, std::string& out) {
  // front() needs a value that is not empty; ParseServeConfig refuses an empty one before it calls
  // Apply. Whether the file exists is not looked at here.
  if (value.front() != '/') return std::string(key) + " takes an absolute path (starting with /)";
  out = value;
  return {};
}

// The URL's user information: after "://", up to the last '@' before the
// path. A user name may be there; a password (after a ':') may not.
std::string MqttUrl(std::string_view value, std::string& out) {
  std::string_view rest;
  if (value.substr(0, 7) == "mqtt://") {
    rest = value.substr(7);
  } else if (value.substr(0, 8) == "mqtts://") {
    rest = value.substr(8);
  } else {
    return "mqtt takes a URL: mqtt://HOST[:PORT]/PREFIX, or mqtts:// for TLS";
  }
  if (HasSpace(value)) return "the mqtt URL may not hold spaces";
  const std::string_view authority = rest.substr(0, rest.find('/'));
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos) {
    return "the mqtt URL may not hold a password: put it in the file password-file names";
  }
  out = value;
  return {};
}

std::string DiscoveryPrefix(std::string_view value, std::string& out) {
  // '+' and '#' are MQTT's wildcards, which a topic published to may not hold. A '#' inside a word
  // gets this far, since it begins no comment.
  if (HasSpace(value) || value.find_first_of("+#") != std::string_view::npos || value.front() == '/' ||
      value.back() == '/' || value.find("//") != std::string_view::npos) {
    return "discovery-prefix takes topic levels such as homeassistant: no spaces, + or #, no empty level";
  }
  out = value;
  return {};
}

// What one "key = value" line sets; a text saying why not otherwise.
std::string Apply(std::string_view key, std::string_view value, ServeConfig& config) {
  if (key == "mqtt") return MqttUrl(value, config.mqtt);
  if (key == "interval") {
    const std::optional<int> ms = Milliseconds(value);
    if (!ms) {
      return "interval takes milliseconds, " + std::to_string(kServeIntervalMinMs) + " to " +
             std::to_string(kServeIntervalMaxMs);
    }
    config.intervalMs = *ms;
    return {};
  }
  if (key == "cafile") return AbsolutePath(key, value, config.caFile);
  if (key == "cert") return AbsolutePath(key, value, config.certFile);
  if (key == "key") return AbsolutePath(key, value, config.keyFile);
  if (key == "password-file") return AbsolutePath(key, value, config.passwordFile);
  if (key == "discovery") return YesNo(key, value, config.discovery);
  if (key == "discovery-prefix") return DiscoveryPrefix(value, config.discoveryPrefix);
  if (key == "allow-commands") return YesNo(key, value, config.allowCommands);
  return {};
}

bool Known(std::string_view key) {
  for (const char* known : kKeys) {
    if (key == known) return true;
  }
  return false;
}

std::string KeyList() {
  std::string list;
  for (const char* known : kKeys) list += (list.empty() ? "" : ", ") + std::string(known);
  return list;
}

struct SeenKey {
  std::string key;
  int line;
};

// 0 stands for a key not given; real lines count from 1.
int LineOf(const std::vector<SeenKey>& seen, std::string_view key) {
  for (const SeenKey& entry : seen) {
    if (entry.key == key) return entry.line;
  }
  return 0;
}

std::string At(int line) { return "line " + std::to_string(line) + ": "; }

// What the lines say together that no line says alone.
void CheckTogether(const std::vector<SeenKey>& seen, ServeConfig& config) {
  // Asks `seen`, not config.mqtt: an mqtt line that was refused has its own problem and is not
  // called missing as well.
  if (LineOf(seen, "mqtt") == 0) config.problems.push_back("no mqtt line: the broker to publish on is required");
  if (config.mqtt.empty()) return;  // missing, or its line has its problem
  if (const int line = LineOf(seen, "cafile"); !config.caFile.empty() && config.mqtt.rfind("mqtts://", 0) != 0) {
    config.problems.push_back(At(line) + "cafile is for a broker reached by TLS: the mqtt URL must start mqtts://");
  }
  // The "://" is sure to be found, since MqttUrl stores a URL only with one of its two schemes.
  const std::string_view authority = std::string_view(config.mqtt).substr(config.mqtt.find("://") + 3);
  const bool user = authority.substr(0, authority.find('/')).find('@') != std::string_view::npos;
  if (const int line = LineOf(seen, "password-file"); !config.passwordFile.empty() && !user) {
    config.problems.push_back(At(line) + "password-file needs a user name in the mqtt URL (mqtts://USER@HOST...)");
  }
}

}  // namespace

ServeConfig ParseServeConfig(std::string_view bytes) {
  ServeConfig config;
  std::vector<SeenKey> seen;
  int number = 0;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    // A last line without '\n' leaves nothing to read and ends the loop; a '\n' at the very end
    // adds no empty line.
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    // Blank and comment lines count too, so the numbers match what an editor shows.
    if (++number > kServeConfigLinesMax) {
      config.problems.push_back("more than " + std::to_string(kServeConfigLinesMax) + " lines: line " +
                                std::to_string(number) + " and the rest are not read");
      break;
    }
    if (line.size() > kServeConfigLineMax) {
      config.problems.push_back(At(number) + "longer than " + std::to_string(kServeConfigLineMax) + " characters");
      continue;
    }
    line = Trimmed(WithoutComment(line));
    if (line.empty()) continue;
    if (!Printable(line)) {
      config.problems.push_back(At(number) + "holds characters that are not plain text");
      continue;
    }
    // The first '=' splits, so a value may hold more of them. With none, the whole line becomes
    // the key and is refused just below.
    const std::size_t equals = line.find('=');
    const std::string_view key = Trimmed(line.substr(0, equals));
    if (equals == std::string_view::npos || key.empty()) {
      config.problems.push_back(At(number) + "not a \"key = value\" line");
      continue;
    }
    const std::string_view value = Trimmed(line.substr(equals + 1));
    // The URL is not quoted back: it may hold more than the operator wants
    // shown in a log.
    const std::string shown = key == "mqtt" ? std::string() : " (\"" + std::string(line) + "\")";
    if (!Known(key)) {
      // Only the key: a misspelt "mqtt" may be followed by a password.
      config.problems.push_back(At(number) + "unknown setting \"" + std::string(key) + "\"; the settings are " +
                                KeyList());
      continue;
    }
    if (const int first = LineOf(seen, key); first != 0) {
      config.problems.push_back(At(number) + std::string(key) + " given a second time (first on line " +
                                std::to_string(first) + ")");
      continue;
    }
    // Noted before the value is checked: a repeat is refused even when the first line was wrong.
    seen.push_back({std::string(key), number});
    if (value.empty()) {
      config.problems.push_back(At(number) + "a value must follow \"" + std::string(key) + " =\"");
      continue;
    }
    const std::string why = Apply(key, value, config);
    if (!why.empty()) {
      config.problems.push_back(At(number) + why + shown);
      continue;
    }
    if (key == "mqtt") config.mqttLine = number;
  }
  CheckTogether(seen, config);
  return config;
}

ServeConfig ReadServeConfig(const std::string& path) {
  ServeConfig failed;
  // O_NONBLOCK keeps the open from hanging on a FIFO that nobody writes to; the check for a
  // regular file then refuses it.
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) {
    failed.problems.push_back(path + ": cannot be read: " + std::strerror(errno));
    return failed;
  }
  struct stat info {};
  if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(file);
    failed.problems.push_back(path + ": not a regular file");
    return failed;
  }
  // One byte more than allowed: filling it shows that the file is too large, whatever size fstat
  // gave and even if the file grows meanwhile.
  std::string bytes(kServeConfigFileMax + 1, '\0');
  std::size_t size = 0;
  while (size < bytes.size()) {
    const ssize_t got = ::read(file, bytes.data() + size, bytes.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Kept now, since close may change errno.
      const int error = errno;
      ::close(file);
      failed.problems.push_back(path + ": cannot be read: " + std::strerror(error));
      return failed;
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  ::close(file);
  if (size > kServeConfigFileMax) {
    failed.problems.push_back(path + ": larger than " + std::to_string(kServeConfigFileMax / 1024) + " KiB");
    return failed;
  }
  // Without this the unused zero bytes would be parsed as text and refused as not plain.
  bytes.resize(size);
  return ParseServeConfig(bytes);
}
