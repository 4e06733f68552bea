#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "link/serial_connection.h"
#include "platform/port_registry.h"
#include "tests/support/link_fixture.h"

namespace {

// A pseudo-terminal to stand for a serial device nobody answers on.
class Pty {
 public:
  Pty() : master_(posix_openpt(O_RDWR | O_NOCTTY)) {
    grantpt(master_);
    unlockpt(master_);
    path_ = ptsname(master_);
  }
  ~Pty() { ::close(master_); }
  const std::string& path() const { return path_; }

 private:
  int master_;
  std::string path_;
};

using ConnectDeviceTest = LinkTest;

// What the caller shows ("Connected to " and the friendly name) comes from
// the name record the result gives.
TEST_F(ConnectDeviceTest, NetworkEntryClosesTheSerialPortAndSelectsTheUnit) {
  Pty pty;
  int port = PortNumberFor(pty.path());
  ASSERT_EQ(OpenPort(link(), port), port);
  link().DeviceList = {{0, 1, port}, {1, 4, 7}};
  const ConnectResult result = ConnectDevice(link(), 1);
  EXPECT_TRUE(result.connected);
  EXPECT_EQ(result.nameIndex, 4);
  EXPECT_EQ(result.portError, OpenError::None);
  EXPECT_FALSE(link().LinkOpen);
  EXPECT_EQ(link().SerialHandle, nullptr);
  EXPECT_EQ(link().NetworkMode, 1);
  EXPECT_EQ(link().CurrentUnit, 7);
  EXPECT_EQ(link().CurrentNameIndex, 4);
  EXPECT_TRUE(responder.messages.empty());
}

TEST_F(ConnectDeviceTest, SerialEntryOpensItsPort) {
  Pty pty;
  int port = PortNumberFor(pty.path());
  link().DeviceList = {{0, 4, port}};
  link().NetworkMode = 1;
  const ConnectResult result = ConnectDevice(link(), 0);
  EXPECT_TRUE(result.connected);
  EXPECT_EQ(result.nameIndex, 4);
  EXPECT_TRUE(link().LinkOpen);
  EXPECT_EQ(link().NetworkMode, 0);
  EXPECT_EQ(link().CurrentNameIndex, 4);
}

// The caller tells the operator "Port no longer available"; nothing is
// shown from here.
TEST_F(ConnectDeviceTest, SerialEntryWhosePortFailsChangesNothingAndSaysWhy) {
  link().DeviceList = {{0, 4, 999}};
  link().CurrentNameIndex = 2;
  const ConnectResult result = ConnectDevice(link(), 0);
  EXPECT_FALSE(result.connected);
  EXPECT_EQ(result.nameIndex, -1);
  EXPECT_EQ(result.portError, OpenError::NotFound);
  EXPECT_FALSE(link().LinkOpen);
  EXPECT_EQ(link().CurrentNameIndex, 2);
  EXPECT_TRUE(responder.messages.empty());
}

}  // namespace
