#include "tests/support/scripted_unit.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {
constexpr auto kPieceGap = std::chrono::milliseconds(20);
}

ScriptedUnit::ScriptedUnit(int socket, std::vector<Reply> script)
    : socket_(socket), script_(std::move(script)) {
  if (::pipe(wake_) != 0) throw std::runtime_error("pipe");
  thread_ = std::thread([this] { Serve(); });
}

ScriptedUnit::~ScriptedUnit() {
  char stop = 1;
  (void)!::write(wake_[1], &stop, 1);
  thread_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string ScriptedUnit::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void ScriptedUnit::Serve() {
  size_t next = 0;
  for (;;) {
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {socket_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || fds[0].revents) return;
    char buffer[256];
    ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    {
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<size_t>(got));
    }
    if (next >= script_.size()) continue;
    const Reply& reply = script_[next++];
    for (size_t i = 0; i < reply.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(kPieceGap);
      ::send(socket_, reply[i].data(), reply[i].size(), MSG_NOSIGNAL);
    }
  }
}
