// The serial port over a real pseudo-terminal: the far side is the master.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

#include "platform/serial_port.h"

namespace {

class PtyPair {
 public:
  PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    termios raw{};
    tcgetattr(master_, &raw);
    cfmakeraw(&raw);
    tcsetattr(master_, TCSANOW, &raw);
    slave_ = ptsname(master_);
  }
  ~PtyPair() { CloseMaster(); }
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  void Send(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  std::string Receive() {
    char buffer[64];
    pollfd pfd{master_, POLLIN, 0};
    if (::poll(&pfd, 1, 1000) <= 0) return {};
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, n) : std::string();
  }
  QString slave() const { return QString::fromStdString(slave_); }

 private:
  int master_ = -1;
  std::string slave_;
};

// Waits (blocking on the port) until the port has seen `count` bytes.
void AwaitQueue(SerialPort& port, int count) {
  for (int i = 0; i < 100 && port.ClearErrors().inputQueue < count; ++i) port.WaitForInput(10);
}

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(port.Open(pty.slave()));
    port.SetLine(115200);
  }
  PtyPair pty;
  SerialPort port;
};

TEST_F(SerialPortTest, OpensExclusivelyAlsoThroughALinkToTheDevice) {
  QTemporaryDir dir;
  QString link = dir.filePath("ttyLINK");
  ASSERT_TRUE(QFile::link(pty.slave(), link));
  SerialPort second;
  EXPECT_FALSE(second.Open(pty.slave()));
  EXPECT_FALSE(second.Open(link));
  port.Close();
  EXPECT_TRUE(second.Open(link));
}

TEST_F(SerialPortTest, BoundedReadReturnsWhatArrivedAndWriteReachesTheDevice) {
  uint8_t buffer[8] = {};
  EXPECT_EQ(port.Read(buffer, 5), 0);  // nothing came within the time-out
  pty.Send("abc");
  EXPECT_EQ(port.Read(buffer, 5), 3);  // the gap after the third byte ends the read
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "abc");
  const uint8_t frame[] = {0x27, 0x0D};
  EXPECT_EQ(port.Write(frame, 2), 2);
  EXPECT_EQ(pty.Receive(), "\x27\x0D");
}

TEST_F(SerialPortTest, ImmediateReadTakesOnlyWhatIsBuffered) {
  port.SetReadTimeouts(ReadTimeouts::Immediate);
  uint8_t buffer[4] = {};
  EXPECT_EQ(port.Read(buffer, 4), 0);
  pty.Send("xy");
  AwaitQueue(port, 2);
  EXPECT_EQ(port.Read(buffer, 4), 2);
}

TEST_F(SerialPortTest, QueueCountPurgeAndHangUp) {
  pty.Send("12345");
  AwaitQueue(port, 5);
  PortStatus status = port.ClearErrors();
  EXPECT_FALSE(status.errors);
  EXPECT_EQ(status.inputQueue, 5);
  port.Purge();
  EXPECT_EQ(port.ClearErrors().inputQueue, 0);
  uint8_t byte = 0;
  EXPECT_EQ(port.Read(&byte, 1), 0);

  pty.CloseMaster();  // the device goes away
  EXPECT_TRUE(port.WaitForInput(1000));
  EXPECT_TRUE(port.ClearErrors().errors);
}

TEST_F(SerialPortTest, PriorityByteGoesOutAlone) {
  EXPECT_TRUE(port.TransmitPriority(0x65));
  EXPECT_EQ(pty.Receive(), "e");
}

}  // namespace
