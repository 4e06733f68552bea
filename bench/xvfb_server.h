#pragma once
// An X server of the benchmark's own (Xvfb) on a free display.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bench/child_process.h"

// Starts Xvfb in `xvfb`; the display (":N") once the server is ready, none
// when it did not come up within `timeout`.
inline std::optional<std::string> StartXvfb(std::optional<ChildProcess>& xvfb, std::chrono::milliseconds timeout) {
  int ready[2];
  if (pipe(ready) != 0) return std::nullopt;
  fcntl(ready[0], F_SETFD, FD_CLOEXEC);
  xvfb.emplace("Xvfb", std::vector<std::string>{"-displayfd", std::to_string(ready[1]), "-screen", "0",
                                                "1280x1024x24", "-nolisten", "tcp"});
  close(ready[1]);
  std::string number;
  pollfd p{ready[0], POLLIN, 0};
  char c;
  while (::poll(&p, 1, static_cast<int>(timeout.count())) > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(ready[0]);
  if (number.empty()) return std::nullopt;
  return ":" + number;
}
