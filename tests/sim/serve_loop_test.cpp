// The same engine served over a connected socket, as a relay unit carries it.
#include "sim/serve_loop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

namespace sim {
namespace {

TEST(ServeLoopTest, ServesOverASocketUntilThePeerCloses) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Instrument inst({}, Clock::now());
  ServeLoop loop(inst, fds[0], ServeLoop::Channel::kSocket, /*paced=*/false);
  auto ended = std::async(std::launch::async, [&] { return loop.Run(); });

  const std::uint8_t query[] = {0x22, 0x0D, 0x65};
  ASSERT_EQ(::write(fds[1], query, sizeof query), 3);
  std::uint8_t reply[4] = {};
  std::size_t got = 0;
  while (got < sizeof reply) {
    pollfd p{fds[1], POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) break;
    const ssize_t n = ::read(fds[1], reply + got, sizeof reply - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(reply[0], 0x22);
  EXPECT_EQ(reply[1], '0');
  EXPECT_EQ(reply[3], 0xA6);

  ::close(fds[1]);
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(ended.get(), ServeEnd::kPeerClosed);
  ::close(fds[0]);
}

}  // namespace
}  // namespace sim
