#pragma once
// A record of every frame received and every reply sent, one line each:
//   <ms since the log started> <instrument> rx|tx <bytes in hex>
//   1234 #1 rx 27 0D
// Lines go to an optional file (flushed per line) and to memory, where any
// thread can read them or wait for one to appear.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/wire.h"

namespace sim {

class FrameLog {
 public:
  explicit FrameLog(TimePoint start = Clock::now());
  ~FrameLog();
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  // Truncates the file. False with errno set when it cannot be opened.
  bool OpenFile(const std::string& path);
  // A long-running program can switch the memory copy off.
  void KeepInMemory(bool keep);

  void Add(std::string_view instrument, std::string_view direction, std::span<const std::uint8_t> bytes,
           TimePoint at);

  std::vector<std::string> Lines() const;
  // The lines from index `from` on that memory still holds.
  std::vector<std::string> LinesFrom(std::size_t from) const;
  // Number of lines added so far (including any the memory copy no longer holds).
  std::size_t Count() const;
  // Blocks until a line at index `from` or later contains `text`.
  bool WaitFor(std::string_view text, std::chrono::milliseconds timeout, std::size_t from = 0) const;

  static std::string Hex(std::span<const std::uint8_t> bytes);

 private:
  bool FoundLocked(std::string_view text, std::size_t from) const;

  const TimePoint start_;
  mutable std::mutex mutex_;
  mutable std::condition_variable added_;
  std::FILE* file_ = nullptr;
  bool keep_ = true;
  std::deque<std::string> lines_;
  std::size_t dropped_ = 0;  // lines before the first one held
};

}  // namespace sim
