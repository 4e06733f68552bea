#pragma once
// Serves one Instrument over a file descriptor that carries its bytes: the
// master side of a pseudo-terminal, or a connected socket. The loop blocks in
// poll() on the descriptor, a wake-up eventfd and a timerfd armed at absolute
// times (reply delays and, when paced, the byte times of the wire).

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <span>

#include "sim/instrument.h"
#include "sim/pacer.h"

namespace sim {

enum class ServeEnd {
  kStopped,     // RequestStop()
  kHangUp,      // the instrument's hang-up fault fired
  kPeerClosed,  // the other end closed a socket
  kFailed,      // the descriptor failed
};

class ServeLoop {
 public:
  enum class Channel { kPty, kSocket };

  // `fd` stays owned by the caller and is made non-blocking.
  ServeLoop(Instrument& instrument, int fd, Channel channel, bool paced);
  ~ServeLoop();
  ServeLoop(const ServeLoop&) = delete;
  ServeLoop& operator=(const ServeLoop&) = delete;

  // A relay unit answers the keep-alive byte itself: from now on a 0xBD
  // read while the instrument has no frame in progress is taken here and
  // never reaches it; with `answer` it is answered with one 0xBD.
  void TakeKeepAlives(bool answer);
  // Over a network link the tool sends the stream codes go-on (0xA6) and
  // stop (0xAA) as one byte, where a serial line ends them in CR. From now on
  // such a byte read while the instrument has no frame in progress is a
  // complete code: the instrument gets it with its CR, and a CR that follows
  // at once (the serial form) is not taken as the start of another frame.
  void CompleteLoneCodes();
  // A relay unit that fails: the connection ends (kHangUp) once this many
  // bytes have gone to the other end.
  void HangUpAfter(std::size_t bytes);

  ServeEnd Run();
  void RequestStop();  // any thread

 private:
  void ReadInput(TimePoint now);
  void Forward(std::span<const std::uint8_t> bytes, TimePoint now);
  bool LeadsFrame() const;
  ssize_t Write(const std::uint8_t* data, std::size_t n, TimePoint now);
  bool LimitReached() const;
  void FeedArrived(TimePoint now);
  bool Flush(TimePoint now);  // false when the descriptor would block
  std::optional<TimePoint> NextWake(TimePoint now, bool blocked) const;
  void ArmTimer(std::optional<TimePoint> at);

  Instrument& instrument_;
  const int fd_;
  const Channel channel_;
  const bool paced_;
  int wake_fd_ = -1;
  int timer_fd_ = -1;
  std::atomic<bool> stop_{false};
  ServeEnd end_ = ServeEnd::kStopped;
  bool ended_ = false;

  bool take_keep_alives_ = false;
  bool answer_keep_alives_ = false;
  std::size_t answers_due_ = 0;  // keep-alive answers not yet written
  bool complete_lone_codes_ = false;
  bool code_completed_ = false;  // the last byte was a code given its CR here
  std::optional<std::size_t> send_limit_;
  std::size_t sent_ = 0;

  struct Arriving {
    std::uint8_t byte;
    TimePoint at;
  };
  std::vector<Arriving> arriving_;  // paced input not yet arrived
  ArrivalClock arrivals_;
  SendSchedule schedule_;
  bool line_idle_ = true;
  std::optional<TimePoint> pty_retry_at_;  // no reader on the slave side: look again then
};

}  // namespace sim
