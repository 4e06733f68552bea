#include "sim/relay_unit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "sim/instrument_numbers.h"

namespace sim {
namespace {

// A tool that does not take the connection within this time is not there.
constexpr std::chrono::milliseconds kConnectTimeout{1000};
constexpr std::size_t kDrainChunk = 256;

void Drain(int fd) {
  std::uint64_t count;
  [[maybe_unused]] const auto r = ::read(fd, &count, sizeof count);
}

// Reads what the tool sent and nobody will answer, so that closing sends a
// plain end of stream rather than a reset that could discard the bytes the
// tool has not read yet.
void Close(int socket) {
  std::array<std::uint8_t, kDrainChunk> buf;
  while (::recv(socket, buf.data(), buf.size(), MSG_DONTWAIT) > 0) {
  }
  ::close(socket);
}

}  // namespace

RelayUnit::RelayUnit(InstrumentConfig config, RelayOptions options)
    : index_(TakeInstrumentNumber(options.index)),
      net_port_(options.net_port),
      paced_(options.paced),
      log_(options.log ? options.log : std::make_shared<FrameLog>()),
      faults_(options.faults) {
  instrument_ = std::make_unique<Instrument>(std::move(config), Clock::now(), log_, "#" + std::to_string(index_));
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  thread_ = std::thread([this] { Run(); });
}

RelayUnit::~RelayUnit() {
  Stop();
  ::close(wake_fd_);
}

void RelayUnit::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (loop_ != nullptr) loop_->RequestStop();
  }
  Wake();
  if (thread_.joinable()) thread_.join();
}

void RelayUnit::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto r = ::write(wake_fd_, &one, sizeof one);
}

void RelayUnit::Greeted(const in_addr& tool) {
  {
    std::lock_guard lock(mutex_);
    if (busy_ || stopping_ || greeting_) return;
    greeting_ = tool;
  }
  Wake();
}

void RelayUnit::SetRelayFaults(const RelayFaults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
}

std::size_t RelayUnit::Connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

bool RelayUnit::WaitConnections(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return connected_cv_.wait_for(lock, timeout, [&] { return connections_ >= n; });
}

void RelayUnit::Run() {
  while (const auto tool = WaitForGreeting()) {
    const int socket = ConnectBack(*tool);
    if (socket >= 0) Serve(socket);
    std::lock_guard lock(mutex_);
    busy_ = false;
  }
}

// Blocks until a greeting was heard (the unit is then busy) or the unit stops.
std::optional<in_addr> RelayUnit::WaitForGreeting() {
  for (;;) {
    Drain(wake_fd_);  // before looking, so that a later wake-up ends the poll below
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return std::nullopt;
      if (greeting_) {
        busy_ = true;
        return std::exchange(greeting_, std::nullopt);
      }
    }
    pollfd p{wake_fd_, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) return std::nullopt;
  }
}

bool RelayUnit::Stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

// The connected socket, or -1 when the tool is not listening or the unit stops.
int RelayUnit::ConnectBack(const in_addr& tool) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  // A relay unit forwards the instrument's bytes as the serial line brings
  // them. Without this, the paced line's small writes wait for the tool's
  // delayed acknowledgement (about 40 ms) behind the first one.
  const int one = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = tool;
  to.sin_port = htons(ToolPort(net_port_));
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return socket;
  const auto deadline = Clock::now() + kConnectTimeout;
  while (errno == EINPROGRESS || errno == EINTR) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    std::array<pollfd, 2> fds{{{socket, POLLOUT, 0}, {wake_fd_, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0) continue;  // errno EINTR goes round
    if (fds[1].revents & POLLIN) {
      Drain(wake_fd_);
      if (Stopping()) break;
    }
    if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) {
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) return socket;
      break;
    }
    errno = EINPROGRESS;
  }
  ::close(socket);
  return -1;
}

void RelayUnit::Serve(int socket) {
  ServeLoop loop(*instrument_, socket, ServeLoop::Channel::kSocket, paced_);
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      Close(socket);
      return;
    }
    loop.TakeKeepAlives(!faults_.no_keep_alive);
    loop.CompleteLoneCodes();
    if (faults_.hang_up_after) loop.HangUpAfter(*faults_.hang_up_after);
    if (faults_.garbage) {
      Faults f = instrument_->GetFaults();
      f.flood_bytes = std::max(f.flood_bytes, kRelayGarbageBytes);
      instrument_->SetFaults(f);
    }
    loop_ = &loop;
    ++connections_;
  }
  connected_cv_.notify_all();
  loop.Run();
  {
    std::lock_guard lock(mutex_);
    loop_ = nullptr;
  }
  Close(socket);
  instrument_->ChannelClosed();
}

}  // namespace sim
