#pragma once
// Serial ports on USB as the Linux kernel lists them in sysfs: each entry of
// <root>/sys/class/tty links to its place under <root>/sys/devices, and its
// "device" link names the parent device. A port counts when it sits below a
// USB device, the first folder on the way up with an "idVendor" file.

#include <filesystem>
#include <string>
#include <vector>

// The device files of the USB serial ports ("/dev/ttyACM0", "/dev/ttyUSB0"),
// always under /dev whatever the root, ordered by name with the number at the
// end compared as a number (ttyACM2 before ttyACM10). A missing or unreadable
// tree lists nothing.
std::vector<std::string> SysfsUsbSerialDevices(const std::filesystem::path& root = "/");
