#include "sim/serve_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

namespace sim {
namespace {

constexpr std::size_t kReadChunk = 4096;
// Small write bursts keep a paced line close to its byte times.
constexpr std::size_t kWriteChunk = 256;
// With nobody on the slave side of a pty the master reports hang-up; look
// again after this long instead of spinning on it.
constexpr std::chrono::milliseconds kPtyRetry{100};

[[noreturn]] void Fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Reads the counter of an eventfd or timerfd, which rearms it.
void Drain(int fd) {
  std::uint64_t count;
  [[maybe_unused]] const auto r = ::read(fd, &count, sizeof count);
}

void Earliest(std::optional<TimePoint>& wake, TimePoint t) {
  if (!wake || t < *wake) wake = t;
}

}  // namespace

ServeLoop::ServeLoop(Instrument& instrument, int fd, Channel channel, bool paced)
    : instrument_(instrument), fd_(fd), channel_(channel), paced_(paced) {
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) < 0) Fail("fcntl");
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) Fail("eventfd");
  timer_fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (timer_fd_ < 0) {
    ::close(wake_fd_);
    Fail("timerfd_create");
  }
}

ServeLoop::~ServeLoop() {
  ::close(timer_fd_);
  ::close(wake_fd_);
}

void ServeLoop::TakeKeepAlives(bool answer) {
  take_keep_alives_ = true;
  answer_keep_alives_ = answer;
}

void ServeLoop::CompleteLoneCodes() { complete_lone_codes_ = true; }

void ServeLoop::HangUpAfter(std::size_t bytes) { send_limit_ = bytes; }

void ServeLoop::RequestStop() {
  stop_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto r = ::write(wake_fd_, &one, sizeof one);
}

ServeEnd ServeLoop::Run() {
  for (;;) {
    const TimePoint now = Clock::now();
    if (pty_retry_at_ && *pty_retry_at_ <= now) pty_retry_at_.reset();
    FeedArrived(now);
    const bool blocked = !Flush(now);
    if (ended_) return end_;
    if (instrument_.HangUpDue()) return ServeEnd::kHangUp;
    ArmTimer(NextWake(now, blocked));

    std::array<pollfd, 3> fds{{
        {pty_retry_at_ ? -1 : fd_, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0},
        {wake_fd_, POLLIN, 0},
        {timer_fd_, POLLIN, 0},
    }};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return ServeEnd::kFailed;
    }
    if (fds[1].revents & POLLIN) Drain(wake_fd_);
    if (stop_) return ServeEnd::kStopped;
    if (fds[2].revents & POLLIN) Drain(timer_fd_);

    const short got = fds[0].revents;
    if (got & POLLIN) {
      ReadInput(Clock::now());
    } else if (got & (POLLHUP | POLLERR | POLLNVAL)) {
      if (channel_ == Channel::kSocket) return (got & POLLHUP) ? ServeEnd::kPeerClosed : ServeEnd::kFailed;
      pty_retry_at_ = Clock::now() + kPtyRetry;
    }
    if (ended_) return end_;
  }
}

void ServeLoop::ReadInput(TimePoint now) {
  std::array<std::uint8_t, kReadChunk> buf;
  const ssize_t n = ::read(fd_, buf.data(), buf.size());
  if (n > 0) {
    Forward(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)), now);
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (channel_ == Channel::kPty && (n == 0 || errno == EIO)) {
    pty_retry_at_ = now + kPtyRetry;
    return;
  }
  ended_ = true;
  end_ = n == 0 ? ServeEnd::kPeerClosed : ServeEnd::kFailed;
}

// Hands the bytes to the instrument (or to the paced line), taking out the
// keep-alives a relay unit keeps for itself and completing lone codes.
// Whether a byte leads a frame depends on the bytes before it, so those go
// first.
void ServeLoop::Forward(std::span<const std::uint8_t> bytes, TimePoint now) {
  const auto pass = [&](std::span<const std::uint8_t> part) {
    if (part.empty()) return;
    if (!paced_) {
      instrument_.Receive(part, now);
      return;
    }
    for (std::uint8_t b : part) arriving_.push_back({b, arrivals_.Arrival(now)});
  };
  static constexpr std::uint8_t kCodeEnd[] = {wire::kCr};
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    if (std::exchange(code_completed_, false) && b == wire::kCr) {
      pass(bytes.subspan(start, i - start));
      start = i + 1;
      continue;
    }
    const bool keep_alive = take_keep_alives_ && b == wire::kKeepAlive;
    const bool code = complete_lone_codes_ && (b == wire::kAck || b == wire::kStop);
    if (!keep_alive && !code) continue;
    pass(bytes.subspan(start, i - start));
    start = i + 1;
    if (!LeadsFrame()) {
      pass(bytes.subspan(i, 1));
    } else if (code) {
      pass(bytes.subspan(i, 1));
      pass(kCodeEnd);
      code_completed_ = true;
    } else if (answer_keep_alives_) {
      ++answers_due_;
    }
  }
  pass(bytes.subspan(start));
}

// A 0xBD or a code byte inside a frame is data (a serial number, a Wi-Fi
// text or a value field may hold it); only one that would lead a new frame
// is the tool's keep-alive or stream code.
bool ServeLoop::LeadsFrame() const { return arriving_.empty() && instrument_.BetweenFrames(); }

void ServeLoop::FeedArrived(TimePoint now) {
  std::size_t i = 0;
  for (; i < arriving_.size() && arriving_[i].at <= now; ++i)
    instrument_.Receive(std::span(&arriving_[i].byte, 1), arriving_[i].at);
  arriving_.erase(arriving_.begin(), arriving_.begin() + static_cast<std::ptrdiff_t>(i));
}

bool ServeLoop::Flush(TimePoint now) {
  const std::uint8_t answer = wire::kKeepAlive;
  while (answers_due_ > 0) {
    const ssize_t w = Write(&answer, 1, now);
    if (w < 0) return false;
    if (w == 0) return true;
    --answers_due_;
  }
  std::array<std::uint8_t, kWriteChunk> buf;
  for (;;) {
    std::size_t limit = buf.size();
    if (paced_) {
      if (instrument_.CopyDueOutput(now, std::span(buf.data(), 1)) == 0) {
        line_idle_ = true;
        return true;
      }
      // The line starts sending when the reply became due, even if this
      // thread woke a little later; the bytes it owes are then due at once.
      if (line_idle_) schedule_.Resume(instrument_.NextOutputTime().value_or(now));
      line_idle_ = false;
      limit = std::min(limit, schedule_.Due(now));
      if (limit == 0) return true;
    }
    const std::size_t n = instrument_.CopyDueOutput(now, std::span(buf.data(), limit));
    if (n == 0) return true;
    const ssize_t w = Write(buf.data(), n, now);
    if (w < 0) return false;
    if (w == 0) return true;
    instrument_.ConsumeOutput(static_cast<std::size_t>(w), now);
    if (paced_) schedule_.Sent(static_cast<std::size_t>(w));
    if (static_cast<std::size_t>(w) < n && !LimitReached()) return false;
  }
}

bool ServeLoop::LimitReached() const { return send_limit_ && sent_ >= *send_limit_; }

// Writes as much of the n bytes as the descriptor and the hang-up limit take.
// Returns the count written, -1 when the descriptor would block, 0 when
// nothing can go now: the limit is reached or the descriptor failed (both
// end the loop), or nobody reads the pseudo-terminal (retried later).
ssize_t ServeLoop::Write(const std::uint8_t* data, std::size_t n, TimePoint now) {
  if (send_limit_) {
    if (LimitReached()) {
      ended_ = true;
      end_ = ServeEnd::kHangUp;
      return 0;
    }
    n = std::min(n, *send_limit_ - sent_);
  }
  for (;;) {
    const ssize_t w = channel_ == Channel::kSocket ? ::send(fd_, data, n, MSG_NOSIGNAL) : ::write(fd_, data, n);
    if (w >= 0) {
      sent_ += static_cast<std::size_t>(w);
      return w;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return -1;
    if (channel_ == Channel::kPty && errno == EIO) {
      pty_retry_at_ = now + kPtyRetry;
      return 0;
    }
    ended_ = true;
    end_ = errno == EPIPE ? ServeEnd::kPeerClosed : ServeEnd::kFailed;
    return 0;
  }
}

std::optional<TimePoint> ServeLoop::NextWake(TimePoint now, bool blocked) const {
  std::optional<TimePoint> wake;
  if (!arriving_.empty()) Earliest(wake, arriving_.front().at);
  if (pty_retry_at_) Earliest(wake, *pty_retry_at_);
  if (const auto due = instrument_.NextOutputTime()) {
    if (*due > now)
      Earliest(wake, *due);
    else if (paced_ && !blocked && !pty_retry_at_)
      Earliest(wake, schedule_.NextSlot());
    // Otherwise POLLOUT (or the retry) says when to write again.
  }
  return wake;
}

void ServeLoop::ArmTimer(std::optional<TimePoint> at) {
  itimerspec when{};
  if (at) when.it_value = MonotonicTimespec(*at);
  if (::timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &when, nullptr) != 0) Fail("timerfd_settime");
}

}  // namespace sim
