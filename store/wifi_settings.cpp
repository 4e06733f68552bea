#include "store/wifi_settings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/protection.h"
#include "platform/responder.h"
#include "protocol/number_text.h"
#include "store/one_byte_text.h"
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

// The password of a stored line: the clear text, or empty with `why` set
// when the line is protected and cannot be opened. A protected line is kept
// as stored, to be written back while its password is left as it was.
std::string OpenPassword(const std::string& stored, std::optional<std::string>& kept, std::u16string& why) {
  UnprotectResult result = UnprotectText(stored);
  if (result.state == Unprotected::NotProtected) return stored;
  kept = stored;
  if (result.state == Unprotected::Opened) return std::move(result.text);
  why = LocalText(result.why);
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

// Why the file of that name may not be read or replaced; empty when it is a
// regular file or is not there. Only a regular file is ours: a link may
// point anywhere, and a FIFO would block the reader.
std::u16string NotARegularFile(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return u"it is a symbolic link";
  if (S_ISDIR(st.st_mode)) return u"it is a folder";
  if (!S_ISREG(st.st_mode)) return u"it is not a regular file";
  return {};
}

std::u16string NotRead(const std::u16string& reason) {
  return std::u16string(u"WifiSettings.txt is not read: ") + reason + u".";
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// So that the rename itself survives a power cut; a folder that cannot be
// flushed still holds the new file.
void FlushFolder() {
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A port text for a message: as stored, cut short when it is long, with
// control characters shown as '?' so that none reaches a terminal.
std::u16string PortForMessage(const std::string& line) {
  constexpr std::size_t kShown = 16;
  std::u16string text = WideText(line.substr(0, kShown));
  for (char16_t& c : text) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) c = u'?';
  }
  if (line.size() > kShown) text += u"...";
  return text;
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

std::optional<WifiFileLines> ReadWifiFile(std::vector<std::u16string>& problems) {
  // Not following a link; not waiting for a writer should it be a FIFO.
  const int fd = ::open(kWifiFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return std::nullopt;
    problems.push_back(NotRead(error == ELOOP ? u"it is a symbolic link" : ErrorText(error)));
    return std::nullopt;
  }
  std::string bytes(kWifiFileMax, '\0');
  std::size_t size = 0;
  struct stat st {};
  std::u16string refused = ::fstat(fd, &st) != 0 ? ErrorText(errno) : NotARegularFile(st);
  while (refused.empty() && size < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) refused = ErrorText(errno);
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!refused.empty()) {
    problems.push_back(NotRead(refused));
    return std::nullopt;
  }
  return ParseWifiFile(std::string_view(bytes.data(), size));
}

std::optional<int> UsableNetPort(std::string_view line) {
  const int value = ReadInteger(line);
  if (value < kLowestNetPort || value > kHighestNetPort) return std::nullopt;
  return value;
}

NetworkSettings SessionSettings(const std::optional<WifiFileLines>& file) {
  NetworkSettings settings;
  if (!file) return settings;
  settings.NetworkEnabled = file->flags[0];
  settings.FixedAddress = file->flags[2];
  settings.AddressIsName = file->flags[3];
  // A port the link cannot use would greet at UDP 0 or wrap the listener
  // round to port 0; the default serves instead.
  if (const std::optional<int> port = UsableNetPort(file->port)) {
    settings.NetPort = *port;
  } else if (settings.NetworkEnabled == 1) {
    settings.problems.push_back(file->port.empty() ? std::u16string(u"WifiSettings.txt holds no port; 50111 is used.")
                                                   : u"WifiSettings.txt: the port \"" + PortForMessage(file->port) +
                                                         u"\" is not usable; 50111 is used.");
  }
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

WifiSettings DialogSettings(const std::optional<WifiFileLines>& file, WifiReadProblems* problems) {
  WifiSettings settings;
  if (!file) return settings;
  WifiReadProblems found;
  settings.enabled = file->flags[0];
  settings.security = file->flags[1];
  settings.network = file->flags[2];
  settings.addressIsName = file->flags[3];
  settings.ssid = file->ssid;
  settings.wifiPassword = OpenPassword(file->storedWifiPassword, settings.storedWifiPassword, found.wifiPassword);
  settings.port = file->port;
  settings.remoteAddress = file->remoteAddress;
  settings.dnsAddress = file->dnsAddress;
  settings.dnsPassword = OpenPassword(file->storedDnsPassword, settings.storedDnsPassword, found.dnsPassword);
  if (problems != nullptr) *problems = std::move(found);
  return settings;
}

NetworkSettings LoadNetworkSettings() {
  std::vector<std::u16string> problems;
  const std::optional<WifiFileLines> file = ReadWifiFile(problems);
  NetworkSettings settings = SessionSettings(file);
  problems.insert(problems.end(), settings.problems.begin(), settings.problems.end());
  settings.problems = std::move(problems);
  return settings;
}

WifiReadProblems ReadWifiSettings(WifiSettings& settings) {
  std::vector<std::u16string> fileProblems;
  const std::optional<WifiFileLines> file = ReadWifiFile(fileProblems);
  WifiReadProblems problems;
  settings = DialogSettings(file, &problems);
  if (!fileProblems.empty()) problems.file = fileProblems.front();
  return problems;
}

bool SaveWifiSettings(const WifiSettings& settings) {
  for (const std::string* text : {&settings.ssid, &settings.port, &settings.remoteAddress, &settings.dnsAddress}) {
    if (!OneLine(*text)) return Fail(u"a setting holds a line break or a NUL character");
  }
  for (const auto* stored : {&settings.storedWifiPassword, &settings.storedDnsPassword}) {
    if (*stored && !OneLine(**stored)) return Fail(u"a stored password holds a line break or a NUL character");
  }
  // Checked before any key is made for a file that would not be written.
  if (struct stat st {}; ::lstat(kWifiFile, &st) == 0) {
    if (std::u16string refused = NotARegularFile(st); !refused.empty()) return Fail(refused);
  } else if (errno != ENOENT) {
    return Fail(ErrorText(errno));
  }

  std::string wifiPassword;
  std::string dnsPassword;
  std::string why;
  auto line = [&why](const std::optional<std::string>& stored, const std::string& clear, std::string& out) {
    if (!stored) return Protect(clear, out, why);
    out = *stored;
    return true;
  };
  if (!line(settings.storedWifiPassword, settings.wifiPassword, wifiPassword) ||
      !line(settings.storedDnsPassword, settings.dnsPassword, dnsPassword)) {
    return Fail(u"the passwords could not be protected: " + LocalText(why));
  }

  std::string content{Digit(settings.enabled), Digit(settings.security), Digit(settings.network),
                      Digit(settings.addressIsName)};
  content += kLineEnd;
  const std::string* lines[] = {&settings.ssid,          &wifiPassword,        &settings.port,
                                &settings.remoteAddress, &settings.dnsAddress, &dnsPassword};
  for (const std::string* text : lines) {
    content += *text;
    content += kLineEnd;
  }

  // A new name of our own beside the file (O_CREAT | O_EXCL: never an
  // existing file nor where a link points), private as the passwords are,
  // renamed over the file only once it is whole on disk.
  std::string temp = std::string(kWifiFile) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Fail(ErrorText(errno));
  bool written = ::fchmod(fd, 0600) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && ::rename(temp.c_str(), kWifiFile) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlink(temp.c_str());
    return Fail(ErrorText(error));
  }
  FlushFolder();
  return true;
}
