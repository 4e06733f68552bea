#include "tests/support/relay_pair.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

constexpr int kReceiveMax = 30;  // a relay unit delivers at most 30 bytes

void ConnectLoopback(int& near, int& far) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("loopback listener");
  }
  far = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(far, reinterpret_cast<sockaddr*>(&addr), len) != 0) throw std::runtime_error("connect");
  near = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  int one = 1;
  ::setsockopt(far, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(near, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

RelayPair::RelayPair(UnitSlot& slot, bool raiseWritable) : slot_(slot), raiseWritable_(raiseWritable) {
  ConnectLoopback(near_, far_);
  if (::pipe(wake_) != 0) throw std::runtime_error("pipe");
  slot_.Reset();
  slot_.Socket = near_;
  slot_.Connected = 1;
  driver_ = std::thread([this] { Drive(); });
}

RelayPair::~RelayPair() {
  char stop = 1;
  (void)!::write(wake_[1], &stop, 1);
  driver_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
  CloseFarEnd();
  // Whoever finds a unit failed closes its socket and frees the slot.
  if (slot_.Connected == 1) ::close(near_);
  slot_.Reset();
}

void RelayPair::CloseFarEnd() {
  if (far_ >= 0) ::close(far_);
  far_ = -1;
}

// What the network worker does for one slot: block in poll(), queue what
// arrives, report writability once.
void RelayPair::Drive() {
  bool watchInput = true;
  bool watchOutput = raiseWritable_;
  for (;;) {
    pollfd fds[2] = {{wake_[0], POLLIN, 0},
                     {near_, static_cast<short>((watchInput ? POLLIN : 0) | (watchOutput ? POLLOUT : 0)), 0}};
    if (::poll(fds, 2, 100) < 0) continue;
    if (fds[0].revents) return;
    if (fds[1].revents & POLLNVAL) {  // the link closed the socket
      watchInput = watchOutput = false;
      continue;
    }
    if (fds[1].revents & POLLOUT) {
      RaiseFlag(slot_.Writable);
      watchOutput = false;  // the flag stays set; no need to wake for it again
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      uint8_t buffer[kReceiveMax];
      ssize_t got = ::recv(near_, buffer, sizeof buffer, 0);
      if (got > 0) {
        slot_.Deliver(buffer, static_cast<int>(got));
      } else {
        watchInput = false;  // the unit went away; a closed peer is not reported
      }
    }
  }
}
