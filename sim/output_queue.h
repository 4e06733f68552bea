#pragma once
// Replies waiting to go out. Each chunk is one reply (or one record of the
// reading stream) with the time it may be sent; the transport takes the bytes
// that are due, as many as the wire allows, and reports what it wrote.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "sim/wire.h"

namespace sim {

class OutputQueue {
 public:
  struct Chunk {
    TimePoint due;
    std::vector<std::uint8_t> bytes;
    bool reading_stream = false;  // may be cut short by the tool's stop code
    std::size_t sent = 0;
  };

  void Push(Chunk chunk);
  bool Empty() const { return chunks_.empty(); }
  std::optional<TimePoint> NextDue() const;

  // Copies unsent bytes due by `now`, across chunks, up to out.size().
  std::size_t CopyDue(TimePoint now, std::span<std::uint8_t> out) const;
  // Marks n bytes as written; returns the chunks this completed.
  std::vector<std::vector<std::uint8_t>> Consume(std::size_t n);
  // Drops what is left of the reading stream; returns the sent part of a
  // record cut in the middle (empty when none was).
  std::vector<std::uint8_t> DropReadingStream();
  void Clear() { chunks_.clear(); }

 private:
  std::deque<Chunk> chunks_;
};

}  // namespace sim
