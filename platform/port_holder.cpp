#include "platform/port_holder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr char kDevFolder[] = "/dev/";
constexpr char kLockPrefix[] = "LCK..";
// A lock file holds the process id on its first line (padded to ten
// characters by UUCP-style programs); the program's name is at most 15
// characters. Anything beyond is not read.
constexpr size_t kLockFileRead = 64;
constexpr size_t kCommRead = 64;
constexpr size_t kMaxPidDigits = 9;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;

// At most `limit` bytes of a regular file; never follows a link and never
// waits on a pipe put in the file's place.
std::string ReadBounded(const fs::path& path, size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    text.resize(limit);
    const ssize_t got = ::read(fd, text.data(), limit);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  ::close(fd);
  return text;
}

std::string Printable(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c >= kFirstPrintable && c <= kLastPrintable) {
      shown += static_cast<char>(c);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      shown += escape;
    }
  }
  return shown;
}

// The first line of the file, without its line end.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The process id a lock file names: leading blanks, then decimal digits up
// to the line's end (or a blank); 0 for anything else.
int LockPid(const std::string& line) {
  size_t at = line.find_first_not_of(' ');
  if (at == std::string::npos) return 0;
  size_t end = line.find_first_not_of("0123456789", at);
  if (end == std::string::npos) end = line.size();
  if (end == at || end - at > kMaxPidDigits) return 0;
  if (line.find_first_not_of(" \r", end) != std::string::npos) return 0;
  return std::stoi(line.substr(at, end - at));
}

bool Alive(const fs::path& processes, int pid) {
  std::error_code error;
  return fs::is_directory(processes / std::to_string(pid), error);
}

PortHolder Holder(const fs::path& processes, int pid) {
  return {pid, Printable(FirstLine(ReadBounded(processes / std::to_string(pid) / "comm", kCommRead)))};
}

// The device itself, whatever link names it: the lock file is named after
// it and the process list shows it.
std::string DevicePath(const std::string& systemPath) {
  std::error_code error;
  fs::path device = fs::canonical(systemPath, error);
  return error ? systemPath : device.string();
}

// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3.
std::string LockFileName(const std::string& device) {
  std::string name = device.rfind(kDevFolder, 0) == 0 ? device.substr(sizeof kDevFolder - 1) : device;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return kLockPrefix + name;
}

// What a descriptor of the process list points at.
std::string LinkTarget(const fs::path& link) {
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

bool HasOpen(const fs::path& descriptors, const std::string& device) {
  std::error_code error;
  for (fs::directory_iterator it(descriptors, error), end; !error && it != end; it.increment(error)) {
    if (LinkTarget(it->path()) == device) return true;
  }
  return false;
}

}  // namespace

std::vector<fs::path> SerialLockFolders() {
  return {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp",
          "/var/tmp",  "/var/lock/lockdev", "/run/lock", QDir::tempPath().toStdString()};
}

std::optional<PortHolder> PortLockHolder(const std::string& systemPath, const PortHolderPlaces& places) {
  const std::string name = LockFileName(DevicePath(systemPath));
  for (const fs::path& folder : places.lockFolders) {
    const int pid = LockPid(FirstLine(ReadBounded(folder / name, kLockFileRead)));
    if (pid > 0 && Alive(places.processes, pid)) return Holder(places.processes, pid);
  }
  return std::nullopt;
}

std::vector<PortHolder> ProcessesUsingPort(const std::string& systemPath, const PortHolderPlaces& places) {
  const std::string device = DevicePath(systemPath);
  const std::string self = std::to_string(::getpid());
  std::vector<PortHolder> holders;
  std::error_code error;
  for (fs::directory_iterator it(places.processes, error), end; !error && it != end; it.increment(error)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || pid.size() > kMaxPidDigits || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (pid == self) continue;
    // Other users' descriptors are closed to us unless we are root.
    if (HasOpen(it->path() / "fd", device)) holders.push_back(Holder(places.processes, std::stoi(pid)));
  }
  return holders;
}

std::vector<PortHolder> PortHolders(const std::string& systemPath, const PortHolderPlaces& places) {
  if (std::optional<PortHolder> locked = PortLockHolder(systemPath, places)) return {*locked};
  return ProcessesUsingPort(systemPath, places);
}

std::string HoldersText(const std::vector<PortHolder>& holders) {
  if (holders.empty()) return "another program";
  std::string text;
  for (size_t i = 0; i < holders.size(); ++i) {
    if (i > 0) text += i + 1 == holders.size() ? " and " : ", ";
    const std::string pid = std::to_string(holders[i].pid);
    text += holders[i].program.empty() ? "process " + pid : holders[i].program + " (pid " + pid + ")";
  }
  return text;
}
