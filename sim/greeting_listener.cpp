/*
 * Receives greeting datagrams on a UDP socket and passes each sender's address to a callback. The
 * constructor prepares the socket and a wake descriptor, then starts one thread that sleeps in
 * poll until either is readable. The destructor signals the wake descriptor to end that thread.
 * Both descriptors are set before the thread starts and closed after it ends, so they need no
 * lock.
 */
#include "sim/greeting_listener.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace sim {
namespace {

// Anything longer than the greeting is not one; read a little more to tell.
constexpr std::size_t kDatagramRoom = 64;

in_addr ParseAddress(const char* text) {
  in_addr a{};
  if (::inet_pton(AF_INET, text, &a) != 1) throw std::invalid_argument(std::string("not an IPv4 address: ") + text);
  return a;
}

}  // namespace

GreetingListener::GreetingListener(std::uint16_t net_port, const std::string& interface_address,
                                   OnGreeting on_greeting)
    : on_greeting_(std::move(on_greeting)) {
  // Parsed before the socket exists, so a bad address throws with nothing to close.
  const in_addr interface = ParseAddress(interface_address.c_str());
  const in_addr group = ParseAddress(kGreetingGroup);

  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  // The destructor does not run when the constructor throws, so the descriptors are closed here.
  // errno is saved first because close can change it.
  const auto fail = [this](const char* what) {
    const int error = errno;
    ::close(socket_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
    throw std::system_error(error, std::generic_category(), what);
  };
  // Another simulator process may serve relay units on the same port.
  const int one = 1;
  if (::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) fail("SO_REUSEADDR");
  // Only the group joined here, not whatever other programs joined.
  const int zero = 0;
  ::setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof zero);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(net_port);
  if (::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) fail("bind greeting port");

  ip_mreq membership{};
  membership.imr_multiaddr = group;
  membership.imr_interface = interface;
  if (::setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) join_error_ = errno;

  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) fail("eventfd");
  thread_ = std::thread([this] { Listen(); });
}

// Must not run inside the callback, because the listener thread cannot join itself.
GreetingListener::~GreetingListener() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto r = ::write(wake_fd_, &one, sizeof one);
  thread_.join();
  ::close(wake_fd_);
  ::close(socket_);
}

void GreetingListener::Listen() {
  for (;;) {
    std::array<pollfd, 2> fds{{{socket_, POLLIN, 0}, {wake_fd_, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked first, so a shutdown wins over waiting datagrams.
    if (fds[1].revents & POLLIN) return;
    if (fds[0].revents & POLLIN) TakeDatagram();
  }
}

void GreetingListener::TakeDatagram() {
  std::array<char, kDatagramRoom> buf;
  sockaddr_in from{};
  socklen_t from_size = sizeof from;
  // Readiness from poll does not guarantee a datagram, and blocking here would leave the thread
  // deaf to wake_fd_.
  const ssize_t n = ::recvfrom(socket_, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                               &from_size);
  if (n < 0 || from.sin_family != AF_INET) return;
  if (std::string_view(buf.data(), static_cast<std::size_t>(n)) != kGreeting) return;
  // Runs on the listener thread, so a slow callback delays both the next greeting and the
  // destructor.
  on_greeting_(from.sin_addr);
}

}  // namespace sim
