#pragma once
// What a peer posing as a relay unit says: it answers the tool's keep-alive,
// its serial-number query and its readings request as a unit with an
// instrument behind it would, with a serial number of its own choosing and
// made-up readings. Everything else the tool sends is taken and ignored.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace hostile {

class ImpostorReplies {
 public:
  ImpostorReplies() = default;
  // At most the first 8 characters are given.
  explicit ImpostorReplies(std::string serial);

  // Takes one byte from the tool and appends the answer it calls for, if
  // any, to `answer`; true when that answer is the serial number.
  bool Take(std::uint8_t byte, std::vector<std::uint8_t>& answer, std::mt19937& random);
  // A new connection: nothing of a frame has arrived.
  void Reset() { frame_.clear(); }

 private:
  std::string serial_;
  std::vector<std::uint8_t> frame_;  // the frame arriving
};

}  // namespace hostile
