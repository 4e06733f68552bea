/*
 * Formats each frame as one text line and puts it, under one mutex, into the file and a bounded
 * queue. Callers name lines by a running index, which dropped_ turns into a position in the queue.
 * Add wakes the threads blocked in WaitFor, which then search the queue again.
 */
#include "sim/frame_log.h"

#include <algorithm>

namespace sim {
namespace {

// Bound on the memory copy so that a simulator left running stays small.
constexpr std::size_t kMaxLinesInMemory = 100'000;

}  // namespace

FrameLog::FrameLog(TimePoint start) : start_(start) {}

// Takes no lock, so no other thread may still be using the log.
FrameLog::~FrameLog() {
  if (file_ != nullptr) std::fclose(file_);
}

bool FrameLog::OpenFile(const std::string& path) {
  // Opened before the old file is given up, so a failed open leaves logging as it was.
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = f;
  return true;
}

void FrameLog::KeepInMemory(bool keep) {
  std::lock_guard lock(mutex_);
  keep_ = keep;
}

std::string FrameLog::Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (std::uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

void FrameLog::Add(std::string_view instrument, std::string_view direction, std::span<const std::uint8_t> bytes,
                   TimePoint at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - start_).count();
  std::string line = std::to_string(ms);
  line += ' ';
  line += instrument;
  line += ' ';
  line += direction;
  line += ' ';
  line += Hex(bytes);
  {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) {
      std::fputs(line.c_str(), file_);
      std::fputc('\n', file_);
      std::fflush(file_);
    }
    if (keep_) {
      lines_.push_back(std::move(line));
      if (lines_.size() > kMaxLinesInMemory) {
        lines_.pop_front();
        ++dropped_;
      }
    } else {
      // Counted though not stored, so Count keeps growing while the memory copy is off.
      ++dropped_;
    }
  }
  // Waiters may look for different texts, so waking just one could miss the right one.
  added_.notify_all();
}

std::vector<std::string> FrameLog::Lines() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

std::vector<std::string> FrameLog::LinesFrom(std::size_t from) const {
  std::lock_guard lock(mutex_);
  // With 20 lines dropped, index 25 is position 5 and index 10 becomes 0. An index past the end
  // gives an empty result.
  const std::size_t first = std::min(from > dropped_ ? from - dropped_ : 0, lines_.size());
  return {lines_.begin() + static_cast<std::ptrdiff_t>(first), lines_.end()};
}

std::size_t FrameLog::Count() const {
  std::lock_guard lock(mutex_);
  return dropped_ + lines_.size();
}

bool FrameLog::FoundLocked(std::string_view text, std::size_t from) const {
  const std::size_t first = from > dropped_ ? from - dropped_ : 0;
  for (std::size_t i = first; i < lines_.size(); ++i)
    if (lines_[i].find(text) != std::string::npos) return true;
  return false;
}

bool FrameLog::WaitFor(std::string_view text, std::chrono::milliseconds timeout, std::size_t from) const {
  std::unique_lock lock(mutex_);
  // The search runs before the first wait, so a line already held returns true at once.
  return added_.wait_for(lock, timeout, [&] { return FoundLocked(text, from); });
}

}  // namespace sim
