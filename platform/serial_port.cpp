#include "platform/serial_port.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QEventLoop>
#include <QFile>
#include <cerrno>
#include <QFileInfo>
#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// The instrument link's port time-outs: 10 ms between two bytes, and
// 10 ms + 10 ms per byte for a whole read or write.
constexpr int kIntervalMs = 10;
constexpr int kPerByteMs = 10;
constexpr int kConstantMs = 10;

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::ceil<Ms>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

}  // namespace

void PrepareThreadForSerialPorts() {
  QEventLoop makesTheDispatcher;
}

SerialPort::SerialPort() = default;

SerialPort::~SerialPort() { Close(); }

bool SerialPort::Open(const QString& systemPath) {
  // Two names for one device (a registered link and its target) must lock
  // the same device.
  QString canonical = QFileInfo(systemPath).canonicalFilePath();
  const QString path = canonical.isEmpty() ? systemPath : canonical;
  port_.setPortName(path);
  openError_ = OpenError::None;
  wakeAt_ = 0;
  lineKnown_ = false;
  pendingCount_ = 0;
  if (port_.open(QIODevice::ReadWrite)) return true;
  switch (port_.error()) {
    case QSerialPort::DeviceNotFoundError:
      openError_ = OpenError::NotFound;
      break;
    case QSerialPort::PermissionError:
      // Qt reports a port held by another program the same way as one the
      // user may not open; the device's access rights tell them apart.
      openError_ = ::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0 && errno == EACCES
                       ? OpenError::PermissionDenied
                       : OpenError::InUse;
      break;
    default:
      openError_ = OpenError::Other;
      break;
  }
  return false;
}

bool SerialPort::SetLine(qint32 baudRate) {
  bool ok = port_.setBaudRate(baudRate) && port_.setDataBits(QSerialPort::Data8) &&
            port_.setParity(QSerialPort::NoParity) && port_.setStopBits(QSerialPort::OneStop);
  port_.setDataTerminalReady(true);
  port_.clearError();
  lineKnown_ = false;  // changed behind the cached copy
  return ok;
}

void SerialPort::Close() {
  pendingCount_ = 0;
  if (port_.isOpen()) port_.close();
}

void SerialPort::SetReadTimeouts(ReadTimeouts timeouts) { timeouts_ = timeouts; }

void SerialPort::Purge() {
  pendingCount_ = 0;
  if (!port_.isOpen()) return;
  // Qt's buffers are cleared only when they hold something: clearing frees
  // their memory, which the next read would take again.
  if (port_.bytesAvailable() > 0) {
    port_.clear(QSerialPort::AllDirections);
  } else {
    ::tcflush(static_cast<int>(port_.handle()), TCIOFLUSH);
  }
  port_.clearError();
}

PortStatus SerialPort::ClearErrors() {
  PortStatus status;
  QSerialPort::SerialPortError error = port_.error();
  status.errors = (error != QSerialPort::NoError && error != QSerialPort::TimeoutError) ||
                  DeviceFailed();
  status.inputQueue = pendingCount_ + static_cast<int>(port_.bytesAvailable()) + KernelQueue();
  port_.clearError();
  return status;
}

bool SerialPort::TransmitPriority(uint8_t byte) { return Write(&byte, 1) == 1; }

// Straight to the descriptor: the frames are short and the kernel takes
// them at once, so a round through QSerialPort's write buffer and its wait
// would only add a system call to every exchange.
int SerialPort::Write(const uint8_t* data, int count) {
  if (!port_.isOpen() || count <= 0) return 0;
  const int fd = static_cast<int>(port_.handle());
  auto deadline = Clock::now() + Ms(kConstantMs + kPerByteMs * count);
  int sent = 0;
  while (sent < count) {
    ssize_t n = ::write(fd, data + sent, static_cast<size_t>(count - sent));
    if (n > 0) {
      sent += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) break;
    pollfd pfd{fd, POLLOUT, 0};
    int left = MsLeft(deadline);
    if (left == 0 || ::poll(&pfd, 1, left) <= 0 || !(pfd.revents & POLLOUT)) break;
  }
  if (sent < count) ::tcflush(fd, TCOFLUSH);  // a timed-out write sends no more
  return sent;
}

int SerialPort::Read(uint8_t* data, int count) { return ReadExpecting(data, count, count); }

int SerialPort::ReadExpecting(uint8_t* data, int count, int expected) {
  if (!port_.isOpen() || count <= 0) return 0;
  int got = TakeBuffered(data, count);
  if (got == count) return got;
  if (timeouts_ == ReadTimeouts::Immediate) {
    WakeAt(1);
    if (Arrived(0)) got += TakeBuffered(data + got, count - got);
    return got;
  }
  // Whatever was buffered was taken above, so the kernel's queue is all
  // there is to wait for.
  const int awaited = std::max(expected, count);
  auto deadline = Clock::now() + Ms(kConstantMs + kPerByteMs * count);
  auto lastByte = Clock::now();
  while (got < count) {
    int left = MsLeft(deadline);
    if (got > 0) left = std::min(left, MsLeft(lastByte + Ms(kIntervalMs)));
    if (left == 0) break;
    WakeAt(awaited - got);
    const bool whole = Arrived(left);
    if (!whole) {
      // Time is up before all of it came: whatever did is taken.
      WakeAt(1);
      if (!Arrived(0)) break;
    }
    int more = TakeBuffered(data + got, count - got);
    if (more > 0) lastByte = Clock::now();
    got += more;
    if (!whole) break;
  }
  return got;
}

// Straight from the descriptor into a buffer of the port's own, as many
// bytes as are there: a whole reading stream is one read, and its records
// are taken from the buffer.
bool SerialPort::Arrived(int timeoutMs) {
  const int fd = static_cast<int>(port_.handle());
  const auto deadline = Clock::now() + Ms(timeoutMs);
  pollfd pfd{fd, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&pfd, 1, MsLeft(deadline))) < 0 && errno == EINTR) {
  }
  if (ready <= 0 || !(pfd.revents & POLLIN)) return false;
  ssize_t n;
  while ((n = ::read(fd, pending_.data(), pending_.size())) < 0 && errno == EINTR) {
  }
  pendingAt_ = 0;
  pendingCount_ = n > 0 ? static_cast<int>(n) : 0;
  return pendingCount_ > 0;
}

void SerialPort::WakeAt(int bytes) {
  bytes = std::clamp(bytes, 1, 255);
  if (bytes == wakeAt_ || !port_.isOpen()) return;
  const int fd = static_cast<int>(port_.handle());
  if (!lineKnown_) {
    if (::tcgetattr(fd, &line_) != 0) return;
    lineKnown_ = true;
  }
  line_.c_cc[VMIN] = static_cast<cc_t>(bytes);
  line_.c_cc[VTIME] = 0;  // with a time, poll() would not wait for VMIN
  if (::tcsetattr(fd, TCSANOW, &line_) == 0) wakeAt_ = bytes;
}

bool SerialPort::WaitForInput(int timeoutMs) {
  if (!port_.isOpen()) return false;
  if (pendingCount_ > 0 || port_.bytesAvailable() > 0) return true;
  WakeAt(1);
  return Arrived(std::max(timeoutMs, 0)) || DeviceFailed();
}

// The port's own bytes first, then any that Qt read for itself (its
// notifier, on a thread that runs an event loop). The port's own buffer is
// filled only once Qt's is empty, so Qt's bytes are always the newer.
int SerialPort::TakeBuffered(uint8_t* data, int count) {
  int taken = std::min(count, pendingCount_);
  std::copy_n(pending_.begin() + pendingAt_, taken, data);
  pendingAt_ += taken;
  pendingCount_ -= taken;
  // Asked while empty, Qt would make room in its buffer first.
  if (taken < count && port_.bytesAvailable() > 0) {
    qint64 n = port_.read(reinterpret_cast<char*>(data + taken), count - taken);
    if (n > 0) taken += static_cast<int>(n);
  }
  return taken;
}

// A device that has gone away (unplugged, or a simulator that hung up)
// reports a hang-up on its descriptor.
bool SerialPort::DeviceFailed() const {
  if (!port_.isOpen()) return true;
  pollfd pfd{static_cast<int>(port_.handle()), POLLIN, 0};
  if (::poll(&pfd, 1, 0) < 0) return true;
  return (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int SerialPort::KernelQueue() const {
  int queued = 0;
  if (!port_.isOpen() || ::ioctl(static_cast<int>(port_.handle()), FIONREAD, &queued) < 0) return 0;
  return queued;
}
