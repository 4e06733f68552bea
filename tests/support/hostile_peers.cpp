/*
 * Runs the peers on a thread of their own and passes targets and counters between it and the
 * caller. Both sides share one PeerShared under its mutex; a target or the stop flag is stored
 * there first, and Wake() then rouses the thread through an eventfd. The descriptors are opened
 * before the thread starts and closed only after Stop() has joined it.
 */
#include "tests/support/hostile_peers.h"

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "tests/support/peer_loop.h"

namespace hostile {
namespace {

// Reads errno, so it has to be called before another call can change it.
std::system_error SystemError(const char* what) { return std::system_error(errno, std::generic_category(), what); }

}  // namespace

// Compares with PeerKindName(), so the spelling lives in one place, but a new kind must be added
// to this list too.
std::optional<PeerKind> ParsePeerKind(std::string_view name) {
  for (PeerKind kind : {PeerKind::kSilent, PeerKind::kGarbage, PeerKind::kFlood, PeerKind::kHalfClose,
                        PeerKind::kReconnect, PeerKind::kKeepAliveOnly, PeerKind::kImpostor,
                        PeerKind::kDatagramFlood})
    if (PeerKindName(kind) == name) return kind;
  return std::nullopt;
}

std::string_view PeerKindName(PeerKind kind) {
  switch (kind) {
    case PeerKind::kSilent: return "silent";
    case PeerKind::kGarbage: return "garbage";
    case PeerKind::kFlood: return "flood";
    case PeerKind::kHalfClose: return "half-close";
    case PeerKind::kReconnect: return "reconnect";
    case PeerKind::kKeepAliveOnly: return "keepalive-only";
    case PeerKind::kImpostor: return "impostor";
    case PeerKind::kDatagramFlood: return "datagram-flood";
  }
  return "?";
}

bool CanBindAddress(const std::string& address) {
  in_addr a{};
  if (::inet_pton(AF_INET, address.c_str(), &a) != 1) return false;
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr = a;
  // The port is left at 0, so the system picks a free one and only the address decides.
  const bool bound = ::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
  ::close(s);
  return bound;
}

HostilePeers::HostilePeers(PeerOptions options)
    : options_(std::move(options)), shared_(std::make_unique<PeerShared>()) {
  // Called only for its exception, while there is no descriptor to close yet.
  for (const std::string& source : options_.sources) ParseAddress(source);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) throw SystemError("eventfd");
  if (options_.greeting_port) {
    greeting_fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(*options_.greeting_port);
    if (greeting_fd_ < 0 || ::setsockopt(greeting_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(greeting_fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      // Taken before close(), which may change errno. The destructor does not run when a
      // constructor throws, so both descriptors are closed here.
      const std::system_error error = SystemError("greeting port");
      if (greeting_fd_ >= 0) ::close(greeting_fd_);
      ::close(wake_fd_);
      throw error;
    }
  }
  thread_ = std::thread([this] { RunPeers(options_, *shared_, wake_fd_, greeting_fd_); });
}

HostilePeers::~HostilePeers() {
  Stop();
  if (greeting_fd_ >= 0) ::close(greeting_fd_);
  ::close(wake_fd_);
}

void HostilePeers::Stop() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  Wake();
  // A second Stop() finds nothing to join. The mutex is free meanwhile, as the thread may need it
  // to finish.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(shared_->mutex);
  shared_->counters.open = 0;
}

void HostilePeers::Wake() {
  const std::uint64_t one = 1;
  // The write can fail on a full counter, but then the descriptor is readable already and the
  // thread wakes anyway.
  [[maybe_unused]] const auto r = ::write(wake_fd_, &one, sizeof one);
}

void HostilePeers::Target(const in_addr& host, std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = host;
  to.sin_port = htons(port);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->target = to;
  }
  Wake();
}

void HostilePeers::Target(const std::string& host, std::uint16_t port) { Target(ParseAddress(host), port); }

PeerCounters HostilePeers::Counters() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->counters;
}

bool HostilePeers::WaitFor(const std::function<bool(const PeerCounters&)>& condition,
                           std::chrono::milliseconds timeout) const {
  std::unique_lock lock(shared_->mutex);
  // The condition runs with the mutex held, so it must use the counters it is given and not call
  // Counters().
  return shared_->changed.wait_for(lock, timeout, [&] { return condition(shared_->counters); });
}

}  // namespace hostile
