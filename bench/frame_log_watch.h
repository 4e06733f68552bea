#pragma once
// Follows a simulator's frame log from outside as it grows: each new line
// with the time it was seen. The simulator flushes every line as the bytes
// go out, so the time seen is within scheduling delay of the wire.

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

class FrameLogWatch {
 public:
  using Clock = std::chrono::steady_clock;

  struct Line {
    std::string text;
    Clock::time_point seen;
  };

  explicit FrameLogWatch(const std::string& path) {
    notify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notify_ < 0 || inotify_add_watch(notify_, path.c_str(), IN_MODIFY) < 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
    file_ = std::fopen(path.c_str(), "r");
    if (!file_) {
      std::perror(path.c_str());
      std::exit(1);
    }
  }
  ~FrameLogWatch() {
    std::fclose(file_);
    close(notify_);
  }
  FrameLogWatch(const FrameLogWatch&) = delete;
  FrameLogWatch& operator=(const FrameLogWatch&) = delete;

  // The next whole line, waiting for the file to grow until `until`; empty
  // when none came by then.
  std::optional<Line> Next(Clock::time_point until) {
    for (;;) {
      if (std::optional<std::string> text = WholeLine()) return Line{*text, seen_};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left < 0) return std::nullopt;
      pollfd p{notify_, POLLIN, 0};
      int n = poll(&p, 1, static_cast<int>(left) + 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      seen_ = Clock::now();
      char events[4096];
      while (read(notify_, events, sizeof events) > 0) {
      }
    }
  }

 private:
  // A line the file holds in full by now; a part line waits for its end.
  std::optional<std::string> WholeLine() {
    char chunk[4096];
    while (std::fgets(chunk, sizeof chunk, file_)) {
      partial_ += chunk;
      if (!partial_.empty() && partial_.back() == '\n') {
        partial_.pop_back();
        std::string line = std::move(partial_);
        partial_.clear();
        return line;
      }
    }
    std::clearerr(file_);  // at the end for now; it grows
    return std::nullopt;
  }

  int notify_ = -1;
  std::FILE* file_ = nullptr;
  std::string partial_;
  Clock::time_point seen_ = Clock::now();
};
