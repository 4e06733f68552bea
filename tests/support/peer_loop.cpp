#include "tests/support/peer_loop.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <random>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/impostor_replies.h"

namespace hostile {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kGreeting = "WXhello";

constexpr std::uint8_t kKeepAlive = 0xBD;  // the tool's keep-alive, answered with itself

// Pacing, so that the harness itself does not eat a core.
constexpr milliseconds kGarbageEvery{20};
constexpr std::size_t kGarbageMax = 64;
constexpr std::size_t kFloodChunk = 16 * 1024;
constexpr milliseconds kDatagramEvery{10};
constexpr int kDatagramBurst = 50;
constexpr std::size_t kDatagramMax = 512;
constexpr int kGreetingCopyEvery = 10;  // every tenth datagram is the greeting itself
constexpr milliseconds kConnectTimeout{1000};
constexpr std::size_t kReadChunk = 4096;

int MillisecondsUntil(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  return static_cast<int>(std::chrono::ceil<milliseconds>(when - now).count());
}

// One peer: its connection (or datagram socket) and where it stands.
struct Peer {
  enum class State { kIdle, kConnecting, kOpen };
  State state = State::kIdle;
  int fd = -1;
  // kIdle: when to connect; kConnecting: when to give up; kOpen: the next paced step.
  Clock::time_point due{};
  std::optional<Clock::time_point> leave_at;
  std::optional<in_addr> source;
  ImpostorReplies impostor;
  std::vector<std::uint8_t> out;  // owed to the tool, sent as the socket takes it
  std::mt19937 random;
};

// The body of the peers' thread: the peers' states and their poll loop.
class PeerLoop {
 public:
  using State = Peer::State;

  PeerLoop(const PeerOptions& options, PeerShared& shared, int wakeFd, int greetingFd)
      : options_(options), shared_(shared), wakeFd_(wakeFd), greetingFd_(greetingFd), peers_(options_.count) {
    std::mt19937 seeds(std::random_device{}());
    for (int i = 0; i < options_.count; ++i) {
      Peer& peer = peers_[i];
      if (!options_.sources.empty()) peer.source = ParseAddress(options_.sources[i % options_.sources.size()]);
      if (!options_.serials.empty()) peer.impostor = ImpostorReplies(options_.serials[i % options_.serials.size()]);
      peer.random.seed(seeds());
    }
    flood_.resize(kFloodChunk);
    for (std::uint8_t& b : flood_) b = static_cast<std::uint8_t>(seeds());
  }
  ~PeerLoop() {
    for (Peer& peer : peers_) Drop(peer);
  }

  void Run() {
    for (;;) {
      std::optional<sockaddr_in> target;
      {
        std::lock_guard lock(shared_.mutex);
        if (shared_.stopping) return;
        target = shared_.target;
      }
      const Clock::time_point now = Clock::now();
      if (target) Step(*target, now);
      Clock::time_point wake = now + milliseconds(1000);
      BuildWatchSet(target.has_value(), wake);
      if (::poll(fds_.data(), fds_.size(), MillisecondsUntil(wake, Clock::now())) < 0 && errno != EINTR) return;
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        if (fds_[i].revents == 0) continue;
        if (roles_[i] == kWakeRole) {
          std::uint64_t n;
          [[maybe_unused]] const auto r = ::read(fds_[i].fd, &n, sizeof n);
        } else if (roles_[i] == kGreetingRole) {
          HearGreeting();
        } else {
          Serve(peers_[static_cast<std::size_t>(roles_[i])], fds_[i].revents);
        }
      }
    }
  }

 private:
  static constexpr int kWakeRole = -1;
  static constexpr int kGreetingRole = -2;

  bool IsDatagram() const { return options_.kind == PeerKind::kDatagramFlood; }

  template <typename Change>
  void Count(Change change) {
    {
      std::lock_guard lock(shared_.mutex);
      change(shared_.counters);
    }
    shared_.changed.notify_all();
  }

  // What is due by the clock: connects, give-ups, leaves and paced sends.
  void Step(const sockaddr_in& target, Clock::time_point now) {
    for (Peer& peer : peers_) {
      if (peer.state == State::kIdle && now >= peer.due) {
        Connect(peer, target, now);
      } else if (peer.state == State::kConnecting && now >= peer.due) {
        Drop(peer);
        Count([](PeerCounters& c) { ++c.failed_connects; });
        Rest(peer, now);
      } else if (peer.state == State::kOpen) {
        if (peer.leave_at && now >= *peer.leave_at) {
          Leave(peer, now);
        } else if (now >= peer.due) {
          PacedStep(peer, target, now);
        }
      }
    }
  }

  void BuildWatchSet(bool targeted, Clock::time_point& wake) {
    fds_.clear();
    roles_.clear();
    fds_.push_back({wakeFd_, POLLIN, 0});
    roles_.push_back(kWakeRole);
    if (greetingFd_ >= 0) {
      fds_.push_back({greetingFd_, POLLIN, 0});
      roles_.push_back(kGreetingRole);
    }
    if (!targeted) return;
    for (std::size_t i = 0; i < peers_.size(); ++i) {
      Peer& peer = peers_[i];
      if (peer.state == State::kIdle) {
        wake = std::min(wake, peer.due);
        continue;
      }
      wake = std::min(wake, peer.due);
      if (peer.leave_at) wake = std::min(wake, *peer.leave_at);
      if (IsDatagram()) continue;  // only the clock drives it
      short events = POLLIN;
      if (peer.state == State::kConnecting || !peer.out.empty() || options_.kind == PeerKind::kFlood)
        events = peer.state == State::kConnecting ? POLLOUT : static_cast<short>(POLLIN | POLLOUT);
      fds_.push_back({peer.fd, events, 0});
      roles_.push_back(static_cast<int>(i));
    }
  }

  void Connect(Peer& peer, const sockaddr_in& target, Clock::time_point now) {
    peer.fd = ::socket(AF_INET, (IsDatagram() ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (peer.fd < 0) return Rest(peer, now);
    if (peer.source) {
      const int one = 1;
      // The port is then chosen at connect time, per destination: many
      // short connections from one address do not run out of ports.
      ::setsockopt(peer.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_addr = *peer.source;
      if (::bind(peer.fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        Drop(peer);
        Count([](PeerCounters& c) { ++c.failed_connects; });
        return Rest(peer, now);
      }
    }
    if (IsDatagram()) {
      peer.state = State::kOpen;
      peer.due = now;
      return;
    }
    if (::connect(peer.fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) return Opened(peer, now);
    if (errno != EINPROGRESS) {
      Drop(peer);
      Count([](PeerCounters& c) { ++c.failed_connects; });
      return Rest(peer, now);
    }
    peer.state = State::kConnecting;
    peer.due = now + kConnectTimeout;
  }

  void Opened(Peer& peer, Clock::time_point now) {
    peer.state = State::kOpen;
    peer.due = now;
    peer.leave_at.reset();
    peer.out.clear();
    peer.impostor.Reset();
    Count([](PeerCounters& c) {
      ++c.connects;
      ++c.open;
    });
    switch (options_.kind) {
      case PeerKind::kHalfClose:
        ::shutdown(peer.fd, SHUT_WR);
        break;
      case PeerKind::kReconnect:
        return Leave(peer, now);
      default:
        break;
    }
    if (options_.hold) peer.leave_at = now + *options_.hold;
  }

  // The peer ends its connection itself.
  void Leave(Peer& peer, Clock::time_point now) {
    Drop(peer);
    Count([](PeerCounters& c) { --c.open; });
    Rest(peer, now);
  }

  // The tool ended the connection.
  void ClosedByTool(Peer& peer) {
    const Clock::time_point now = Clock::now();
    Drop(peer);
    Count([](PeerCounters& c) {
      --c.open;
      ++c.closes_by_tool;
    });
    Rest(peer, now);
  }

  void Drop(Peer& peer) {
    if (peer.fd >= 0) ::close(peer.fd);
    peer.fd = -1;
    peer.state = State::kIdle;
    peer.leave_at.reset();
  }

  void Rest(Peer& peer, Clock::time_point now) {
    peer.state = State::kIdle;
    peer.due = now + options_.pause;
  }

  void PacedStep(Peer& peer, const sockaddr_in& target, Clock::time_point now) {
    switch (options_.kind) {
      case PeerKind::kGarbage: {
        std::uniform_int_distribution<std::size_t> size(1, kGarbageMax);
        std::vector<std::uint8_t> bytes(size(peer.random));
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(peer.random());
        Send(peer, bytes.data(), bytes.size());
        peer.due = now + kGarbageEvery;
        return;
      }
      case PeerKind::kDatagramFlood:
        SendDatagrams(peer, target);
        peer.due = now + kDatagramEvery;
        return;
      default:
        peer.due = Clock::time_point::max();  // only the socket drives it
        return;
    }
  }

  void SendDatagrams(Peer& peer, const sockaddr_in& target) {
    std::uniform_int_distribution<std::size_t> size(1, kDatagramMax);
    std::vector<std::uint8_t> bytes;
    std::uint64_t sent = 0, sentBytes = 0;
    for (int i = 0; i < kDatagramBurst; ++i) {
      if (i % kGreetingCopyEvery == 0) {
        bytes.assign(kGreeting.begin(), kGreeting.end());
      } else {
        bytes.resize(size(peer.random));
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(peer.random());
      }
      const ssize_t n = ::sendto(peer.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                 reinterpret_cast<const sockaddr*>(&target), sizeof target);
      if (n > 0) {
        ++sent;
        sentBytes += static_cast<std::uint64_t>(n);
      }
    }
    Count([&](PeerCounters& c) {
      c.datagrams += sent;
      c.bytes_sent += sentBytes;
    });
  }

  // Sends what the socket takes now; the rest waits in `out`. False when the
  // tool has closed the connection.
  bool Send(Peer& peer, const std::uint8_t* bytes, std::size_t size) {
    peer.out.insert(peer.out.end(), bytes, bytes + size);
    return Flush(peer);
  }
  bool Flush(Peer& peer) {
    if (peer.out.empty()) return true;
    const ssize_t n = ::send(peer.fd, peer.out.data(), peer.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
      ClosedByTool(peer);
      return false;
    }
    peer.out.erase(peer.out.begin(), peer.out.begin() + n);
    Count([n](PeerCounters& c) { c.bytes_sent += static_cast<std::uint64_t>(n); });
    return true;
  }

  void Serve(Peer& peer, short revents) {
    if (peer.state == State::kConnecting) {
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(peer.fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
        return Opened(peer, Clock::now());
      }
      Drop(peer);
      Count([](PeerCounters& c) { ++c.failed_connects; });
      return Rest(peer, Clock::now());
    }
    if (peer.state != State::kOpen) return;
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!Receive(peer)) return;
    }
    if (revents & POLLOUT) {
      if (options_.kind == PeerKind::kFlood && peer.out.empty() && !Send(peer, flood_.data(), flood_.size())) return;
      Flush(peer);
    }
  }

  // False when the tool has closed the connection.
  bool Receive(Peer& peer) {
    std::array<std::uint8_t, kReadChunk> buf;
    const ssize_t n = ::recv(peer.fd, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      ClosedByTool(peer);
      return false;
    }
    if (n < 0) return true;
    Count([n](PeerCounters& c) { c.bytes_received += static_cast<std::uint64_t>(n); });
    std::vector<std::uint8_t> answer;
    for (ssize_t i = 0; i < n; ++i) {
      if (options_.kind == PeerKind::kKeepAliveOnly && buf[i] == kKeepAlive) answer.push_back(kKeepAlive);
      if (options_.kind == PeerKind::kImpostor && peer.impostor.Take(buf[i], answer, peer.random))
        Count([](PeerCounters& c) { ++c.serial_answers; });
    }
    return answer.empty() || Send(peer, answer.data(), answer.size());
  }

  void HearGreeting() {
    std::array<char, kDatagramMax> buf;
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t n = ::recvfrom(greetingFd_, buf.data(), buf.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &size);
    if (n < 0 || from.sin_family != AF_INET) return;
    if (std::string_view(buf.data(), static_cast<std::size_t>(n)) != kGreeting) return;
    sockaddr_in target = from;
    // The tool listens on NetPort+1; its greetings leave from its own UDP port.
    if (!IsDatagram()) target.sin_port = htons(static_cast<std::uint16_t>(*options_.greeting_port + 1));
    std::lock_guard lock(shared_.mutex);
    shared_.target = target;
  }

  const PeerOptions& options_;
  PeerShared& shared_;
  const int wakeFd_;
  const int greetingFd_;
  std::vector<Peer> peers_;
  std::vector<std::uint8_t> flood_;
  std::vector<pollfd> fds_;
  std::vector<int> roles_;
};

}  // namespace

in_addr ParseAddress(const std::string& text) {
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) throw std::invalid_argument("not an IPv4 address: " + text);
  return a;
}

void RunPeers(const PeerOptions& options, PeerShared& shared, int wake_fd, int greeting_fd) {
  PeerLoop loop(options, shared, wake_fd, greeting_fd);
  loop.Run();
}

}  // namespace hostile
