#include "sim/pacer.h"

namespace sim {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

}  // namespace

timespec MonotonicTimespec(TimePoint t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  return {static_cast<time_t>(ns / kNanosPerSecond), static_cast<long>(ns % kNanosPerSecond)};
}

// Rounded up, so that a byte is never reported due before its time.
std::chrono::nanoseconds ByteOffset(std::int64_t k) {
  const __int128 scaled = static_cast<__int128>(k) * kBitsPerByte * kNanosPerSecond;
  return std::chrono::nanoseconds(static_cast<std::int64_t>((scaled + kBaud - 1) / kBaud));
}

TimePoint ArrivalClock::Arrival(TimePoint read_time) {
  if (count_ == 0 || read_time > start_ + ByteOffset(count_)) {
    start_ = read_time;
    count_ = 0;
  }
  ++count_;
  return start_ + ByteOffset(count_);
}

void SendSchedule::Resume(TimePoint due) {
  if (start_ + ByteOffset(sent_) < due) {  // the last byte has left the wire
    start_ = due;
    sent_ = 0;
  }
}

std::size_t SendSchedule::Due(TimePoint now) const {
  if (now < start_) return 0;
  const std::int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count();
  const std::int64_t slots =
      static_cast<std::int64_t>(static_cast<__int128>(elapsed) * kBaud / (kBitsPerByte * kNanosPerSecond));
  return slots > sent_ ? static_cast<std::size_t>(slots - sent_) : 0;
}

// A byte is handed over when its last bit would have reached the other end.
TimePoint SendSchedule::NextSlot() const { return start_ + ByteOffset(sent_ + 1); }

}  // namespace sim
