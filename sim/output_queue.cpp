/*
 * Holds reply chunks in push order and hands out their bytes in two steps: CopyDue reads without
 * changing anything, then Consume records what was really written. A short write therefore leaves
 * the rest queued, with each chunk's sent count marking the position.
 */
#include "sim/output_queue.h"

#include <algorithm>

namespace sim {

void OutputQueue::Push(Chunk chunk) {
  if (!chunk.bytes.empty()) chunks_.push_back(std::move(chunk));
}

std::optional<TimePoint> OutputQueue::NextDue() const {
  if (chunks_.empty()) return std::nullopt;
  return chunks_.front().due;
}

std::size_t OutputQueue::CopyDue(TimePoint now, std::span<std::uint8_t> out) const {
  std::size_t n = 0;
  for (const Chunk& c : chunks_) {
    // A chunk that is not yet due also holds back those behind it, so replies never overtake each
    // other.
    if (c.due > now || n == out.size()) break;
    const std::size_t take = std::min(c.bytes.size() - c.sent, out.size() - n);
    std::copy_n(c.bytes.begin() + static_cast<std::ptrdiff_t>(c.sent), take, out.begin() + static_cast<std::ptrdiff_t>(n));
    n += take;
  }
  return n;
}

std::vector<std::vector<std::uint8_t>> OutputQueue::Consume(std::size_t n) {
  std::vector<std::vector<std::uint8_t>> done;
  while (n > 0 && !chunks_.empty()) {
    Chunk& c = chunks_.front();
    const std::size_t take = std::min(n, c.bytes.size() - c.sent);
    c.sent += take;
    n -= take;
    if (c.sent == c.bytes.size()) {
      done.push_back(std::move(c.bytes));
      chunks_.pop_front();
    }
  }
  return done;
}

std::vector<std::uint8_t> OutputQueue::DropReadingStream() {
  std::vector<std::uint8_t> cut;
  std::erase_if(chunks_, [&](const Chunk& c) {
    if (!c.reading_stream) return false;
    // Consume works from the front, so at most one chunk is partly sent.
    if (c.sent > 0) cut.assign(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(c.sent));
    return true;
  });
  return cut;
}

}  // namespace sim
