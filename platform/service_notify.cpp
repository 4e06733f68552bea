#include "platform/service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace {

// More digits than any number systemd writes; a longer value is not one.
constexpr std::size_t kNumberDigitsMax = 20;

// A plain decimal number, saturated at `max`; nothing for an empty text or
// one with anything but digits (no sign, no spaces).
std::optional<uint64_t> Decimal(const char* text, uint64_t max) {
  if (text == nullptr) return std::nullopt;
  const std::string_view digits(text, strnlen(text, kNumberDigitsMax + 1));
  if (digits.empty() || digits.size() > kNumberDigitsMax) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    value = value > (max - digit) / 10 ? max : value * 10 + digit;
  }
  return value;
}

// NOTIFY_SOCKET as the bytes of a sockaddr_un's sun_path: an absolute path,
// or '@' and an abstract name. Empty for anything else (a relative path, a
// vsock address, a name that does not fit).
std::string SocketAddress(const char* name) {
  if (name == nullptr) return {};
  constexpr std::size_t kPathMax = sizeof(sockaddr_un::sun_path);
  const std::string_view text(name, strnlen(name, kPathMax));
  if (text.size() < 2 || text.size() >= kPathMax) return {};
  if (text[0] == '/') return std::string(text);
  if (text[0] == '@') return std::string(1, '\0') + std::string(text.substr(1));
  return {};
}

}  // namespace

std::chrono::microseconds ParseWatchdogInterval(const char* usec, const char* pid, pid_t self) {
  if (pid != nullptr) {
    const std::optional<uint64_t> meant = Decimal(pid, std::numeric_limits<uint64_t>::max());
    if (!meant || *meant != static_cast<uint64_t>(self)) return std::chrono::microseconds(0);
  }
  const auto max = static_cast<uint64_t>(kWatchdogIntervalMax.count());
  const std::optional<uint64_t> value = Decimal(usec, max);
  if (!value || *value == 0) return std::chrono::microseconds(0);
  return std::max(std::chrono::microseconds(*value), kWatchdogIntervalMin);
}

ServiceNotifier::ServiceNotifier(const char* socketName, std::chrono::microseconds watchdogInterval)
    : address_(SocketAddress(socketName)) {
  if (Enabled()) watchdog_ = watchdogInterval;
}

ServiceNotifier ServiceNotifier::FromEnvironment() {
  return ServiceNotifier(
      std::getenv("NOTIFY_SOCKET"),
      ParseWatchdogInterval(std::getenv("WATCHDOG_USEC"), std::getenv("WATCHDOG_PID"), ::getpid()));
}

bool ServiceNotifier::Ready() const { return Send("READY=1"); }
bool ServiceNotifier::Watchdog() const { return Send("WATCHDOG=1"); }
bool ServiceNotifier::Stopping() const { return Send("STOPPING=1"); }

bool ServiceNotifier::Status(std::string_view text) const {
  // Cut where a character begins: systemd ignores a status that is not
  // UTF-8.
  if (text.size() > kServiceStatusMax) {
    std::size_t cut = kServiceStatusMax;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut);
  }
  // A line break would start another assignment ("READY=1") of its own.
  std::string message = "STATUS=";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    message += byte < 0x20 || byte == 0x7F ? ' ' : c;
  }
  return Send(message);
}

bool ServiceNotifier::Send(std::string_view message) const {
  if (!Enabled()) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, address_.data(), address_.size());
  // A path is passed with its terminating NUL; an abstract name is exactly
  // its bytes.
  const std::size_t pathLength = address_.size() + (address_[0] == '/' ? 1 : 0);
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + pathLength);
  // A socket per message, as systemd's own client does: nothing is held
  // open between the service's rare notifications, and any thread may send.
  const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return false;
  const ssize_t sent = ::sendto(socket, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), length);
  ::close(socket);
  return sent == static_cast<ssize_t>(message.size());
}
