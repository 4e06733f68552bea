// The exchanges over a real pseudo-terminal with a simulated instrument.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "link/exchanges.h"
#include "platform/serial_port.h"
#include "protocol/codes.h"
#include "tests/support/sim_link_fixture.h"

namespace {

const uint8_t kLockFrame[] = {kLockQuery, kCr, 0};
const uint8_t kStartFrame[] = {kStartBatch, kCr, 0};
const uint8_t kClosingFrame[] = {kClosing, kCr, 0};
const uint8_t kReadingsFrame[] = {kReadingsRequest, kCr, 0};

using SerialExchangeTest = SimLinkTest;

TEST_F(SerialExchangeTest, TransactReadsTheReplyOfTheAskedLength) {
  Connect();
  const uint8_t* reply = Transact(link(), kLockFrame, 3);
  ASSERT_EQ(reply, link().ReplyBuffer);
  EXPECT_EQ(reply[0], kLockQuery);
  EXPECT_EQ(reply[1], '0');
  EXPECT_EQ(reply[2], kCr);
  reply = Transact(link(), kStartFrame, 1);  // one byte, then zero more asked
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply[0], kAck);
  EXPECT_EQ(reply[1], 0);
}

TEST_F(SerialExchangeTest, SilentInstrumentGetsFiveAttemptsAndAZeroedBuffer) {
  sim::InstrumentConfig config;
  config.faults.no_reply = true;
  Connect(config);
  std::fill(std::begin(link().ReplyBuffer), std::end(link().ReplyBuffer), 0xFF);
  const uint8_t* reply = Transact(link(), kLockFrame, 3);
  ASSERT_EQ(reply, link().ReplyBuffer);  // the buffer, not none
  const uint8_t* buffer = link().ReplyBuffer;
  EXPECT_TRUE(std::all_of(buffer, buffer + kReplySize, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(Logged("rx 22 0D"));
  EXPECT_EQ(LogCount("rx 22 0D"), 5u);
}

TEST_F(SerialExchangeTest, AReplyOnALaterAttemptIsTaken) {
  sim::InstrumentConfig config;
  config.faults.no_reply = true;
  config.faults.no_reply_frames = 2;
  Connect(config);
  const uint8_t* reply = Transact(link(), kLockFrame, 3);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply[0], kLockQuery);
  EXPECT_EQ(LogCount("rx 22 0D"), 3u);
}

TEST_F(SerialExchangeTest, SendTextWaitsForTheAcknowledgementOnlyWhenAsked) {
  Connect();
  EXPECT_TRUE(SendText(link(), kClosingFrame, true));
  sim::Faults silent;
  silent.no_reply = true;
  instrument().SetFaults(silent);
  EXPECT_FALSE(SendText(link(), kClosingFrame, true));
  EXPECT_TRUE(SendText(link(), kClosingFrame, false));
}

TEST_F(SerialExchangeTest, AnAcknowledgementBehindARunawayQueueIsNotRead) {
  Connect();
  sim::Faults flood;
  flood.flood_bytes = 2500;  // then the acknowledgement
  instrument().SetFaults(flood);
  ASSERT_TRUE(SendText(link(), kClosingFrame, false));
  ASSERT_TRUE(instrument().WaitForLog("tx A6", std::chrono::seconds(1)));
  SerialIo* port = link().SerialHandle.get();
  for (int i = 0; i < 200 && port->ClearErrors().inputQueue < 2501; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(port->ClearErrors().inputQueue, 2501);
  EXPECT_FALSE(WaitAck(link(), port, 200));
  EXPECT_TRUE(SendText(link(), kClosingFrame, true));  // the purge clears it; a normal reply is read again
}

// A peer on a pseudo-terminal of its own that sends bytes other than the
// acknowledgement without a pause: every 100 us it tops the port's input
// queue up towards 850 bytes, so the queue never runs dry and, with what the
// port has already taken in, stays under the 2000 bytes at which the wait
// stops reading. Small top-ups, because bytes still on their way through the
// pseudo-terminal are not counted yet.
class JunkStream {
 public:
  JunkStream() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
      throw std::runtime_error("pseudo-terminal");
    }
    path_ = name;
    termios tio{};
    ::tcgetattr(master_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master_, TCSANOW, &tio);
    // Kept open to read the queue length; the port under test opens the
    // device on its own.
    watch_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (watch_ < 0) throw std::runtime_error("slave side");
  }
  ~JunkStream() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(watch_);
    ::close(master_);
  }

  const std::string& path() const { return path_; }
  void Start(std::chrono::milliseconds duration) {
    flowing_ = true;
    thread_ = std::thread([this, duration] { Run(duration); });
  }
  bool Flowing() const { return flowing_; }

 private:
  static constexpr int kLevel = 850;
  static constexpr int kTopUp = 32;

  void Run(std::chrono::milliseconds duration) {
    uint8_t junk[kTopUp];
    std::fill(std::begin(junk), std::end(junk), uint8_t{0x55});
    // The waiting side never sleeps while bytes come; ahead of it in the
    // scheduler (where the system allows), the peer keeps its pace.
    sched_param realtime{};
    realtime.sched_priority = 1;
    (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime);
    auto end = std::chrono::steady_clock::now() + duration;
    auto next = std::chrono::steady_clock::now();
    while (!stop_ && next < end) {
      int queued = 0;
      ::ioctl(watch_, FIONREAD, &queued);
      if (queued < kLevel) {
        (void)!::write(master_, junk, static_cast<size_t>(std::min(kTopUp, kLevel - queued)));
      }
      next += std::chrono::microseconds(100);
      std::this_thread::sleep_until(next);
    }
    flowing_ = false;
  }

  int master_ = -1;
  int watch_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> flowing_{false};
  std::thread thread_;
};

TEST_F(SerialExchangeTest, WaitAckEndsOnTimeWhileOtherBytesKeepArriving) {
  // The port's own time-outs: normal use, and the port search's.
  for (ReadTimeouts timeouts : {ReadTimeouts::Bounded, ReadTimeouts::Immediate}) {
    SCOPED_TRACE(timeouts == ReadTimeouts::Bounded ? "bounded reads" : "immediate reads");
    JunkStream peer;
    SerialPort port;
    ASSERT_TRUE(port.Open(QString::fromStdString(peer.path())));
    port.SetLine(115200);
    port.SetReadTimeouts(timeouts);
    peer.Start(std::chrono::seconds(3));
    ASSERT_TRUE(port.WaitForInput(1000));
    EXPECT_FALSE(WaitAck(link(), &port, 200));
    // It ended by its own time-out, not because the peer fell silent.
    EXPECT_TRUE(peer.Flowing());
  }
}

TEST_F(SerialExchangeTest, LineErrorEndsWaitAckAtOnce) {
  Connect();
  instrument().Stop();  // the device goes away under the open port
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitAck(link(), link().SerialHandle.get(), 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_FALSE(SendText(link(), kClosingFrame, true));
  EXPECT_EQ(Transact(link(), kLockFrame, 3), nullptr);  // the write fails: no retry
}

TEST_F(SerialExchangeTest, SendCodeWritesTheCodeAndCarriageReturn) {
  Connect();
  EXPECT_TRUE(SendCode(link(), true));
  EXPECT_TRUE(Logged("rx A6 0D"));
  EXPECT_TRUE(SendCode(link(), false));
  EXPECT_TRUE(Logged("rx AA 0D"));
}

TEST_F(SerialExchangeTest, ReadRecordTakesTwelveBytesOrNone) {
  Connect();
  ASSERT_TRUE(SendText(link(), kReadingsFrame, false));
  const uint8_t* record = ReadRecord(link());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record[0], '0');
  EXPECT_EQ(record[1], '2');  // the status comes first
  int records = 1;
  while ((record = ReadRecord(link())) != nullptr && record[0] != 'm') ++records;
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(records, 5);
  EXPECT_EQ(ReadRecord(link()), nullptr);  // nothing more
  EXPECT_EQ(link().ReplyBuffer[0], 0);
}

TEST_F(SerialExchangeTest, ClosedPortFailsEveryExchange) {
  Connect();
  ClosePort(link());
  EXPECT_FALSE(link().LinkOpen);
  EXPECT_EQ(Transact(link(), kLockFrame, 3), nullptr);
  EXPECT_FALSE(SendText(link(), kLockFrame, false));
  EXPECT_FALSE(SendCode(link(), true));
  EXPECT_EQ(ReadRecord(link()), nullptr);
}

}  // namespace
