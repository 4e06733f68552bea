#include "sim/pty_instrument.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "sim/instrument_numbers.h"
#include "sim/pacer.h"

namespace sim {
namespace {

// How long a hang-up waits for the tool to read what was sent before it.
constexpr std::chrono::milliseconds kDrainLimit{500};
constexpr std::chrono::milliseconds kDrainCheck{2};
// The kernel hands written bytes to the slave side a little later; an empty
// queue only counts once they have had time to get there.
constexpr std::chrono::milliseconds kDrainMinimum{50};

[[noreturn]] void Fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

PtyInstrument::PtyInstrument(InstrumentConfig config, PtyOptions options)
    : index_(TakeInstrumentNumber(options.index)), log_(options.log ? options.log : std::make_shared<FrameLog>()) {
  instrument_ = std::make_unique<Instrument>(std::move(config), Clock::now(), log_, "#" + std::to_string(index_));

  master_fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_fd_ < 0) Fail("posix_openpt");
  try {
    if (::grantpt(master_fd_) != 0 || ::unlockpt(master_fd_) != 0) Fail("grantpt/unlockpt");
    char name[128];
    if (::ptsname_r(master_fd_, name, sizeof name) != 0) Fail("ptsname_r");
    device_path_ = name;
    // Termios set through the master apply to the pair: bytes pass untouched.
    termios tio{};
    if (::tcgetattr(master_fd_, &tio) != 0) Fail("tcgetattr");
    ::cfmakeraw(&tio);
    if (::tcsetattr(master_fd_, TCSANOW, &tio) != 0) Fail("tcsetattr");
    slave_fd_ = ::open(device_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_fd_ < 0) Fail("open slave");

    loop_ = std::make_unique<ServeLoop>(*instrument_, master_fd_, ServeLoop::Channel::kPty, options.paced);
    if (options.register_port) {
      const auto dir = options.ports_dir.empty() ? DefaultPortsDir() : options.ports_dir;
      const std::string name_in_dir = "sim-" + std::to_string(::getpid()) + "-" + std::to_string(index_);
      registration_ = std::make_unique<PortRegistration>(dir, name_in_dir, device_path_);
    }
  } catch (...) {
    Close();
    throw;
  }
  running_ = true;
  thread_ = std::thread([this] { Serve(); });
}

PtyInstrument::~PtyInstrument() { Stop(); }

std::filesystem::path PtyInstrument::LinkPath() const {
  return registration_ ? registration_->LinkPath() : std::filesystem::path();
}

void PtyInstrument::Serve() {
  const ServeEnd end = loop_->Run();
  // A hang-up makes the device disappear as unplugging would.
  if (end == ServeEnd::kHangUp) {
    if (!instrument_->HangUpInPlaceOfReply()) LetToolReadTheRest();
    Close();
  }
  std::lock_guard lock(mutex_);
  running_ = false;
  stopped_cv_.notify_all();
}

// Closing the master discards whatever the slave side has not read yet, so
// the bytes sent before a hang-up get a short while to be taken. Nothing
// signals a read on the other side; look at the slave's input queue at
// fixed absolute times.
void PtyInstrument::LetToolReadTheRest() {
  const TimePoint start = Clock::now();
  const TimePoint deadline = start + kDrainLimit;
  TimePoint next = start;
  int queued = 0;
  do {
    next += kDrainCheck;
    const timespec at = MonotonicTimespec(next);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
  } while (::ioctl(slave_fd_, FIONREAD, &queued) == 0 && (queued > 0 || next < start + kDrainMinimum) &&
           next < deadline);
}

void PtyInstrument::Close() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  closed_ = true;
  if (slave_fd_ >= 0) ::close(slave_fd_);
  if (master_fd_ >= 0) ::close(master_fd_);
  slave_fd_ = master_fd_ = -1;
  if (registration_) registration_->Remove();
}

bool PtyInstrument::Running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool PtyInstrument::WaitStopped(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return stopped_cv_.wait_for(lock, timeout, [this] { return !running_; });
}

void PtyInstrument::Stop() {
  if (loop_) loop_->RequestStop();
  if (thread_.joinable()) thread_.join();
  Close();
}

}  // namespace sim
