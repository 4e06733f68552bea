#pragma once
// Timing of a serial line at 115200 baud with 10 bits a byte (start, 8 data,
// stop): one byte every 86.8 µs. Times are computed from the start of a
// burst as start + k * 10 s / 115200, so the schedule never drifts.

#include <time.h>

#include <cstddef>
#include <cstdint>

#include "sim/wire.h"

namespace sim {

inline constexpr std::int64_t kBaud = 115200;
inline constexpr std::int64_t kBitsPerByte = 10;

// A time point as the timespec of CLOCK_MONOTONIC, which steady_clock counts;
// for absolute timers (timerfd, clock_nanosleep).
timespec MonotonicTimespec(TimePoint t);

// Time of byte k after the start of a burst.
std::chrono::nanoseconds ByteOffset(std::int64_t k);

// Arrival times of received bytes: a byte has arrived when its last bit has,
// one byte time after it was read or after the byte before it arrived.
class ArrivalClock {
 public:
  TimePoint Arrival(TimePoint read_time);

 private:
  TimePoint start_{};
  std::int64_t count_ = 0;  // bytes arrived since start_
};

// Departure schedule of written bytes: byte k of a burst (from 0) is handed
// over at start + ByteOffset(k + 1), when the far end would have all of it.
class SendSchedule {
 public:
  // Output became due at `due` after the line was idle: a schedule that had
  // lapsed by then starts again from there.
  void Resume(TimePoint due);
  // Bytes whose time has come and that have not been sent yet.
  std::size_t Due(TimePoint now) const;
  TimePoint NextSlot() const;
  void Sent(std::size_t n) { sent_ += static_cast<std::int64_t>(n); }

 private:
  TimePoint start_{};
  std::int64_t sent_ = 0;
};

}  // namespace sim
