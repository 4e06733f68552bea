#pragma once
// What a simulated instrument received, read back from its frame log.

#include <cstddef>
#include <string>
#include <vector>

#include "sim/frame_log.h"

// The frames received from log line `from` on, as hex bytes, those starting
// with `starting` ("14 " for the writes; empty for all).
inline std::vector<std::string> ReceivedFrames(const sim::FrameLog& log, std::size_t from,
                                               const std::string& starting = "") {
  std::vector<std::string> frames;
  std::vector<std::string> lines = log.Lines();
  for (std::size_t i = from; i < lines.size(); ++i) {
    std::size_t at = lines[i].find(" rx ");
    if (at == std::string::npos) continue;
    std::string frame = lines[i].substr(at + 4);
    if (frame.rfind(starting, 0) == 0) frames.push_back(frame);
  }
  return frames;
}
