#pragma once
// Time on the wire at 115200 baud, 10 bits a byte, from a simulator's frame
// log ("<ms> #n rx|tx AA BB ...").

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

inline constexpr double kByteMicros = 10.0 * 1e6 / 115200.0;  // 86.8 us

// Milliseconds the bytes of the log lines from `from` on take on the wire.
inline double WireMs(const std::vector<std::string>& lines, std::size_t from) {
  std::size_t bytes = 0;
  for (std::size_t i = from; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    std::string token;
    int field = 0;
    while (in >> token) {
      if (++field > 3) ++bytes;
    }
  }
  return bytes * kByteMicros / 1000.0;
}
