#pragma once
// The tool's end of a simulated port, with plain POSIX calls: opens the slave
// device in raw mode and reads with a deadline (blocking in poll()).

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

Bytes B(std::initializer_list<int> bytes);
Bytes B(std::string_view text);  // the characters as bytes
Bytes Cat(Bytes a, const Bytes& b);

class PtyClient {
 public:
  explicit PtyClient(const std::string& device);
  ~PtyClient();
  PtyClient(const PtyClient&) = delete;
  PtyClient& operator=(const PtyClient&) = delete;

  void Send(const Bytes& bytes);
  // Up to n bytes; fewer when the time-out passes or the port hangs up.
  Bytes Read(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(2));
  // Sends the frame and reads a reply of n bytes.
  Bytes Ask(const Bytes& frame, std::size_t n);

 private:
  int fd_ = -1;
};

}  // namespace simtest
