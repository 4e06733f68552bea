// The port list: real USB serial ports, then simulated ones registered as
// links in the simulated-port folder.
#include "platform/usb_ports.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QSerialPortInfo>
#include <fstream>
#include <optional>

#include "platform/port_registry.h"
#include "sim/pty_instrument.h"
#include "sim/registration.h"
#include "tests/platform/private_runtime.h"

namespace {

namespace fs = std::filesystem;

TEST(SimulatedPortsFolder, IsTheFolderTheSimulatorRegistersIn) {
  PrivateRuntime restore;
  struct Case {
    const char* what;
    std::optional<std::string> runtime;
  };
  const Case cases[] = {{"runtime folder set", "/run/user/4242"}, {"empty", ""}, {"unset", std::nullopt}};
  for (const Case& c : cases) {
    if (c.runtime) {
      ::setenv("XDG_RUNTIME_DIR", c.runtime->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    EXPECT_EQ(SimulatedPortsFolder(), sim::DefaultPortsDir()) << c.what;
  }
}

int UsbPortsOfTheMachine() {
  int count = 0;
  for (const auto& info : QSerialPortInfo::availablePorts()) count += info.hasVendorIdentifier();
  return count;
}

// A character device that belongs to another user: /dev/null for anyone but
// root; for root, a pseudo-terminal handed to another user.
class ForeignDevice {
 public:
  ForeignDevice() {
    if (::getuid() != 0) {
      path_ = "/dev/null";
      return;
    }
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const char* name = ::ptsname(master_);
    if (name && ::chown(name, 4242, 4242) == 0) path_ = name;
  }
  ~ForeignDevice() {
    if (master_ >= 0) ::close(master_);
  }
  const std::string& path() const { return path_; }  // empty when none could be made

 private:
  int master_ = -1;
  std::string path_;
};

TEST(UsbSerialPorts, SimulatedLinksToOwnDevicesFollowTheRealPortsInNameOrder) {
  PrivateRuntime runtime;
  const fs::path folder = SimulatedPortsFolder();
  fs::create_directories(folder);

  sim::PtyOptions unregistered;
  unregistered.register_port = false;
  sim::PtyInstrument first({}, unregistered);
  sim::PtyInstrument second({}, unregistered);
  // Named against the order of creation: the list sorts by name.
  fs::create_symlink(first.DevicePath(), folder / "b-port");
  fs::create_symlink(second.DevicePath(), folder / "a-port");
  // None of these is a simulated port.
  fs::create_symlink(folder / "gone", folder / "dangling");
  std::ofstream(folder / "plain") << "x";
  fs::create_symlink(folder / "plain", folder / "to-file");
  fs::create_directory(folder / "sub");
  fs::create_symlink(folder / "sub", folder / "to-folder");
  ForeignDevice foreign;
  ASSERT_FALSE(foreign.path().empty());
  fs::create_symlink(foreign.path(), folder / "to-foreign");

  std::vector<std::string> ports{"left over"};
  ASSERT_TRUE(ListUsbSerialPorts(ports));

  const int real = UsbPortsOfTheMachine();
  ASSERT_EQ(ports.size(), static_cast<size_t>(real) + 2);
  const int a = PortNumberFor((folder / "a-port").string());
  const int b = PortNumberFor((folder / "b-port").string());
  EXPECT_EQ(ports[real], PortName(a));
  EXPECT_EQ(ports[real + 1], PortName(b));
  EXPECT_EQ(SystemPortFor(a), (folder / "a-port").string());  // the link, not its target
}

TEST(UsbSerialPorts, MissingFolderListsNoSimulatedPort) {
  PrivateRuntime runtime;
  std::vector<std::string> ports;
  ASSERT_TRUE(ListUsbSerialPorts(ports));
  EXPECT_EQ(ports.size(), static_cast<size_t>(UsbPortsOfTheMachine()));
}

}  // namespace
