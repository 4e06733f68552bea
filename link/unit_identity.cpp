#include "link/unit_identity.h"

#include <algorithm>

#include "link/port_probes.h"

namespace {

// The instrument's answer is nine bytes: the code, up to eight characters,
// zero fill. A longer number ends at its zero byte.
constexpr int kSerialReplyLength = 9;

}  // namespace

SerialAnswer::State SerialAnswer::Add(const uint8_t* data, int count) {
  int taken = std::min(count, kReplySize - count_);
  std::copy_n(data, std::max(taken, 0), bytes_ + count_);
  count_ += std::max(taken, 0);
  return Judge(false);
}

SerialAnswer::State SerialAnswer::Finish() { return Judge(true); }

std::u16string SerialAnswer::Text() const { return SerialNumberText(bytes_, count_); }

SerialAnswer::State SerialAnswer::Judge(bool finished) const {
  if (count_ == 0) return finished ? State::Wrong : State::Waiting;
  if (bytes_[0] != kSerialNumber) return State::Wrong;
  bool whole = finished || count_ >= kSerialReplyLength || count_ == kReplySize ||
               std::find(bytes_ + 1, bytes_ + count_, 0) != bytes_ + count_;
  if (!whole) return State::Waiting;
  return Text().empty() ? State::Wrong : State::Serial;
}
