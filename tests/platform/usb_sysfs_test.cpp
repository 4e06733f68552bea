// The USB serial port list read from sysfs, on fake trees laid out as the
// kernel lays out real devices. The trees are built by the test from the
// table below rather than kept in the repository: sysfs names hold colons
// ("1-1:1.0", "0000:00:14.0") and the layout rests on symbolic links, and
// neither survives a checkout on every system the sources go to.
#include "platform/usb_sysfs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A USB device: its folder under sys/devices, holding the vendor id.
struct UsbDevice {
  const char* folder;
  const char* vendor;
};

// A tty: its folder under sys/devices and the target of its "device" link,
// relative to that folder as the kernel writes it (nullptr: no such link,
// as for the virtual consoles).
struct Tty {
  const char* folder;
  const char* device;
};

// A sysfs tree in a scratch folder of its own: /sys/class/tty/<name> links
// into /sys/devices, as on a running system.
class FakeSysfs {
 public:
  FakeSysfs() {
    char pattern[] = "/tmp/kessor-sysfs-XXXXXX";
    if (::mkdtemp(pattern)) root_ = pattern;
    fs::create_directories(Devices());
  }
  ~FakeSysfs() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;

  void Add(const UsbDevice& usb) {
    fs::create_directories(Devices() / usb.folder);
    std::ofstream(Devices() / usb.folder / "idVendor") << usb.vendor << '\n';
  }
  void Add(const Tty& tty) {
    const fs::path folder = Devices() / tty.folder;
    fs::create_directories(folder);
    if (tty.device != nullptr) fs::create_symlink(tty.device, folder / "device");
    const fs::path ttyClass = root_ / "sys/class/tty";
    fs::create_directories(ttyClass);
    fs::create_symlink(fs::path("../../devices") / tty.folder, ttyClass / folder.filename());
  }

  const fs::path& root() const { return root_; }

 private:
  fs::path Devices() const { return root_ / "sys/devices"; }

  fs::path root_;
};

#define XHCI "pci0000:00/0000:00:14.0/usb1/"

struct Tree {
  const char* what;
  std::vector<UsbDevice> usb;
  std::vector<Tty> ttys;  // made in this order
  std::vector<std::string> expected;
};

const Tree kTrees[] = {
    {"CDC ACM instrument: the tty sits under the USB interface",
     {{XHCI "1-1", "1209"}},
     {{XHCI "1-1/1-1:1.0/tty/ttyACM0", "../../../1-1:1.0"}},
     {"/dev/ttyACM0"}},
    {"FTDI converter: the tty sits under a usb-serial port under the interface",
     {{XHCI "1-2", "0403"}},
     {{XHCI "1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0", "../../../ttyUSB0"}},
     {"/dev/ttyUSB0"}},
    {"CP210x converter",
     {{XHCI "1-2", "10c4"}},
     {{XHCI "1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0", "../../../ttyUSB0"}},
     {"/dev/ttyUSB0"}},
    {"CH340 converter",
     {{XHCI "1-2", "1a86"}},
     {{XHCI "1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0", "../../../ttyUSB0"}},
     {"/dev/ttyUSB0"}},
    {"built-in ports and consoles have no USB parent",
     {},
     {{"platform/serial8250/tty/ttyS1", "../../../serial8250"},
      {"pnp0/00:01/tty/ttyS0", "../../../00:01"},
      {"virtual/tty/tty0", nullptr}},
     {}},
    // The vendor id above the tree (in the root folder itself) is not the
    // device's: the walk up stops at sys/devices.
    {"USB tty without a vendor id anywhere above it",
     {{"../..", "1209"}},
     {{XHCI "1-3/1-3:1.0/tty/ttyACM1", "../../../1-3:1.0"}},
     {}},
    {"instrument behind two hubs",
     {{XHCI "1-1", "05e3"}, {XHCI "1-1/1-1.4", "05e3"}, {XHCI "1-1/1-1.4/1-1.4.2", "1209"}},
     {{XHCI "1-1/1-1.4/1-1.4.2/1-1.4.2:1.0/tty/ttyACM0", "../../../1-1.4.2:1.0"}},
     {"/dev/ttyACM0"}},
    {"a machine with several ports: name order, the number at the end compared as a number",
     {{XHCI "1-1", "1209"}, {XHCI "1-2", "0403"}, {XHCI "1-5", "1a86"}, {XHCI "1-6", "10c4"}},
     {{XHCI "1-5/1-5:1.0/ttyUSB10/tty/ttyUSB10", "../../../ttyUSB10"},
      {XHCI "1-2/1-2:1.2/ttyUSB2/tty/ttyUSB2", "../../../ttyUSB2"},
      {"platform/serial8250/tty/ttyS0", "../../../serial8250"},
      {XHCI "1-1/1-1:1.0/tty/ttyACM0", "../../../1-1:1.0"},
      {XHCI "1-6/1-6:1.0/ttyUSB1/tty/ttyUSB1", "../../../ttyUSB1"},
      {XHCI "1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0", "../../../ttyUSB0"},
      {XHCI "1-3/1-3:1.0/tty/ttyACM1", "../../../1-3:1.0"}},
     {"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB10"}},
    {"no tty class at all", {{XHCI "1-1", "1209"}}, {}, {}},
};

TEST(SysfsUsbSerialDevices, ListsTheTtysBelowAUsbDeviceWithAVendorId) {
  for (const Tree& tree : kTrees) {
    FakeSysfs sysfs;
    for (const UsbDevice& usb : tree.usb) sysfs.Add(usb);
    for (const Tty& tty : tree.ttys) sysfs.Add(tty);
    EXPECT_EQ(SysfsUsbSerialDevices(sysfs.root()), tree.expected) << tree.what;
  }
}

TEST(SysfsUsbSerialDevices, ARootWithoutATreeListsNothing) {
  FakeSysfs sysfs;
  EXPECT_TRUE(SysfsUsbSerialDevices(sysfs.root() / "missing").empty());
}

}  // namespace
