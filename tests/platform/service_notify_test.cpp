// Notifications to a service manager, received on a real AF_UNIX datagram
// socket of the test's own, bound to a path or to an abstract name as
// systemd binds its own.
#include "platform/service_notify.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using std::chrono::microseconds;
using namespace std::chrono_literals;

constexpr int kReceiveWaitMs = 2000;

// A datagram socket standing in for systemd's, bound to `name` as
// NOTIFY_SOCKET would give it: a path, or '@' and an abstract name.
class NotifySocket {
 public:
  explicit NotifySocket(std::string name) : name_(std::move(name)) {
    socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name_.data(), name_.size());
    if (name_[0] == '@') address.sun_path[0] = '\0';
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name_.size());
    bound_ = ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  }
  ~NotifySocket() { Close(); }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  bool Bound() const { return bound_; }
  const std::string& Name() const { return name_; }

  // The next datagram, waiting at most `waitMs` for it.
  std::optional<std::string> Receive(int waitMs = kReceiveWaitMs) {
    pollfd entry{socket_, POLLIN, 0};
    if (::poll(&entry, 1, waitMs) != 1) return std::nullopt;
    char buffer[1024];
    const ssize_t size = ::recv(socket_, buffer, sizeof buffer, 0);
    if (size < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(size));
  }

  void Close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    if (name_[0] == '/') ::unlink(name_.c_str());
  }

 private:
  std::string name_;
  int socket_ = -1;
  bool bound_ = false;
};

// Names no other test run on the machine uses at the same time.
std::string UniqueAbstractName() {
  static std::atomic<int> next{0};
  return "@kessor-notify-test-" + std::to_string(::getpid()) + "-" + std::to_string(next++);
}

class ScratchSocketFolder {
 public:
  ScratchSocketFolder() {
    char pattern[] = "/tmp/kessor-notify-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~ScratchSocketFolder() { ::rmdir(path_.c_str()); }
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class ServiceNotifyTest : public testing::TestWithParam<bool> {
 protected:
  // The path or abstract socket this case runs with.
  std::string Name() { return GetParam() ? folder_.File("notify.sock") : UniqueAbstractName(); }

  ScratchSocketFolder folder_;
};

TEST_P(ServiceNotifyTest, EachNotificationArrivesAsExactlyItsOwnDatagram) {
  NotifySocket manager(Name());
  ASSERT_TRUE(manager.Bound()) << manager.Name();
  const ServiceNotifier notifier(manager.Name().c_str(), 30s);
  ASSERT_TRUE(notifier.Enabled());
  EXPECT_EQ(notifier.WatchdogInterval(), 30s);

  EXPECT_TRUE(notifier.Ready());
  EXPECT_TRUE(notifier.Status("polling 3 instruments, broker connected"));
  EXPECT_TRUE(notifier.Watchdog());
  EXPECT_TRUE(notifier.Stopping());

  EXPECT_EQ(manager.Receive(), "READY=1");
  EXPECT_EQ(manager.Receive(), "STATUS=polling 3 instruments, broker connected");
  EXPECT_EQ(manager.Receive(), "WATCHDOG=1");
  EXPECT_EQ(manager.Receive(), "STOPPING=1");
  EXPECT_FALSE(manager.Receive(0).has_value());
}

TEST_P(ServiceNotifyTest, StatusStaysOneLineAndBounded) {
  NotifySocket manager(Name());
  ASSERT_TRUE(manager.Bound()) << manager.Name();
  const ServiceNotifier notifier(manager.Name().c_str(), 0us);

  // An instrument's name in the text must not add a READY=1 of its own.
  EXPECT_TRUE(notifier.Status("Line\n1\rREADY=1\tok\x7f"));
  EXPECT_EQ(manager.Receive(), "STATUS=Line 1 READY=1 ok ");

  EXPECT_TRUE(notifier.Status(std::string(kServiceStatusMax + 50, 'x')));
  EXPECT_EQ(manager.Receive(), "STATUS=" + std::string(kServiceStatusMax, 'x'));
  // A name with an "é" across the limit: cut before it, not through it.
  const std::string name = std::string(kServiceStatusMax - 1, 'x') + "\xc3\xa9";
  EXPECT_TRUE(notifier.Status(name));
  EXPECT_EQ(manager.Receive(), "STATUS=" + std::string(kServiceStatusMax - 1, 'x'));
}

TEST_P(ServiceNotifyTest, FullQueueDropsInsteadOfBlocking) {
  NotifySocket manager(Name());
  ASSERT_TRUE(manager.Bound()) << manager.Name();
  const ServiceNotifier notifier(manager.Name().c_str(), 0us);
  // Nobody reads: the queue fills within a few hundred datagrams at most,
  // and a blocking send would never come back from the next one.
  constexpr int kTries = 100000;
  int taken = 0;
  while (taken < kTries && notifier.Watchdog()) ++taken;
  EXPECT_LT(taken, kTries);
  EXPECT_EQ(manager.Receive(), "WATCHDOG=1");
}

TEST_P(ServiceNotifyTest, SocketGoneIsReportedNotFatal) {
  NotifySocket manager(Name());
  ASSERT_TRUE(manager.Bound()) << manager.Name();
  const ServiceNotifier notifier(manager.Name().c_str(), 0us);
  manager.Close();
  EXPECT_FALSE(notifier.Ready());
}

INSTANTIATE_TEST_SUITE_P(PathAndAbstract, ServiceNotifyTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Path" : "Abstract";
                         });

TEST(ServiceNotifyEnvironment, TakesSocketAndWatchdogFromTheEnvironment) {
  NotifySocket manager(UniqueAbstractName());
  ASSERT_TRUE(manager.Bound());
  ::setenv("NOTIFY_SOCKET", manager.Name().c_str(), 1);
  ::setenv("WATCHDOG_USEC", "20000000", 1);
  ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
  const ServiceNotifier notifier = ServiceNotifier::FromEnvironment();
  ::unsetenv("NOTIFY_SOCKET");
  ::unsetenv("WATCHDOG_USEC");
  ::unsetenv("WATCHDOG_PID");

  EXPECT_EQ(notifier.WatchdogInterval(), 20s);
  EXPECT_TRUE(notifier.Ready());
  EXPECT_EQ(manager.Receive(), "READY=1");

  // Started by hand: nothing to tell, and no watchdog to keep.
  ::setenv("WATCHDOG_USEC", "20000000", 1);
  const ServiceNotifier byHand = ServiceNotifier::FromEnvironment();
  ::unsetenv("WATCHDOG_USEC");
  EXPECT_FALSE(byHand.Enabled());
  EXPECT_EQ(byHand.WatchdogInterval(), 0us);
  EXPECT_FALSE(byHand.Ready());
}

TEST(ServiceNotifyEnvironment, SocketNamesThatAreNoUsableSocketTurnNotificationsOff) {
  const std::string tooLong = "/" + std::string(sizeof(sockaddr_un::sun_path), 'a');
  const std::vector<const char*> names = {nullptr, "", "notify.sock", "vsock:2:1234", "@", "/",
                                          tooLong.c_str()};
  for (const char* name : names) {
    const ServiceNotifier notifier(name, 30s);
    const std::string shown = name == nullptr ? "(unset)" : name;
    EXPECT_FALSE(notifier.Enabled()) << shown;
    EXPECT_EQ(notifier.WatchdogInterval(), 0us) << shown;
    EXPECT_FALSE(notifier.Ready()) << shown;
  }
}

TEST(ServiceNotifyEnvironment, WatchdogIntervalIsParsedWithBounds) {
  const pid_t self = ::getpid();
  const std::string us = std::to_string(self);
  const std::string other = std::to_string(self + 1);
  struct Case {
    const char* usec;
    const char* pid;
    microseconds expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, 0us},                     // no watchdog
      {"30000000", nullptr, 30s},                  // no WATCHDOG_PID: meant for whoever reads it
      {"30000000", us.c_str(), 30s},               // meant for this process
      {"30000000", other.c_str(), 0us},            // meant for another one (a parent's, inherited)
      {"30000000", "junk", 0us},
      {"30000000", "", 0us},
      {"0", nullptr, 0us},                         // zero: off
      {"", nullptr, 0us},
      {"junk", nullptr, 0us},
      {"30000000x", nullptr, 0us},
      {"-30000000", nullptr, 0us},
      {" 30000000", nullptr, 0us},
      {"30000000 ", nullptr, 0us},
      {"1", nullptr, kWatchdogIntervalMin},        // would make the loop spin
      {"7200000000", nullptr, kWatchdogIntervalMax},            // two hours: pinged hourly
      {"99999999999999999999", nullptr, kWatchdogIntervalMax},  // beyond 64 bits, still digits
      {"999999999999999999999999", nullptr, 0us},  // more digits than any interval
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseWatchdogInterval(c.usec, c.pid, self), c.expected)
        << (c.usec ? c.usec : "(unset)") << " pid " << (c.pid ? c.pid : "(unset)");
  }
}

}  // namespace
