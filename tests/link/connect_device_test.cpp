#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "link/connection_view.h"
#include "link/name_directory.h"
#include "link/serial_connection.h"
#include "platform/port_registry.h"
#include "tests/support/link_fixture.h"

namespace {

class RecordingView : public ConnectionView, public NameDirectory {
 public:
  RecordingView() {
    LinkView = this;
    Names = this;
  }
  ~RecordingView() override {
    LinkView = nullptr;
    Names = nullptr;
  }
  int FindOrAddName(std::u16string_view) override { return -1; }
  std::u16string SerialNumber(int) const override { return {}; }
  std::u16string FriendlyName(int nameIndex) const override { return nameIndex == 4 ? u"Tank 4" : u"Other"; }
  void ShowConnectionStatus(const std::u16string& text) override { status = text; }
  void SetInstrumentText(const std::u16string& text) override { instrument = text; }
  std::u16string status = u"Disconnected";
  std::u16string instrument;
};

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

class ConnectDeviceTest : public LinkTest {
 protected:
  RecordingView view;
};

TEST_F(ConnectDeviceTest, NetworkEntryClosesTheSerialPortAndSelectsTheUnit) {
  Pty pty;
  int port = PortNumberFor(pty.path());
  ASSERT_EQ(OpenPort(port), port);
  DeviceList = {{0, 1, port}, {1, 4, 7}};
  ConnectDevice(1);
  EXPECT_FALSE(LinkOpen);
  EXPECT_EQ(link().SerialHandle, nullptr);
  EXPECT_EQ(link().NetworkMode, 1);
  EXPECT_EQ(link().CurrentUnit, 7);
  EXPECT_EQ(view.status, u"Connected to Tank 4");
  EXPECT_EQ(view.instrument, u"Tank 4");
  EXPECT_EQ(CurrentNameIndex, 4);
}

TEST_F(ConnectDeviceTest, SerialEntryOpensItsPort) {
  Pty pty;
  int port = PortNumberFor(pty.path());
  DeviceList = {{0, 4, port}};
  link().NetworkMode = 1;
  ConnectDevice(0);
  EXPECT_TRUE(LinkOpen);
  EXPECT_EQ(link().NetworkMode, 0);
  EXPECT_EQ(view.status, u"Connected to Tank 4");
  EXPECT_EQ(CurrentNameIndex, 4);
}

TEST_F(ConnectDeviceTest, SerialEntryWhosePortFailsChangesNothingButTellsTheOperator) {
  DeviceList = {{0, 4, 999}};
  CurrentNameIndex = 2;
  ConnectDevice(0);
  EXPECT_FALSE(LinkOpen);
  EXPECT_EQ(CurrentNameIndex, 2);
  EXPECT_EQ(view.status, u"Disconnected");
  EXPECT_EQ(view.instrument, u"");
  ASSERT_EQ(responder.messages.size(), 1u);
  EXPECT_EQ(responder.messages[0], u"Port no longer available");
}

}  // namespace
