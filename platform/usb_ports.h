#pragma once
// The USB serial ports present now, named as the scan expects them: "COM"
// followed by the port's registry number. Real ports are the ttys below a USB
// device with a vendor id (on Linux read from sysfs, elsewhere from Qt);
// simulated ones are registered by the simulator as symbolic links to their
// pseudo-terminal in SimulatedPortsFolder().

#include <filesystem>
#include <string>
#include <vector>

// $XDG_RUNTIME_DIR/kessor-usb/ports, or /tmp/kessor-usb-<uid>/ports when
// XDG_RUNTIME_DIR is unset or empty.
std::filesystem::path SimulatedPortsFolder();

// Real USB ports first (on Linux in the order of SysfsUsbSerialDevices(),
// elsewhere in Qt's), then simulated ones sorted by link name. A simulated
// entry counts only when it is a symbolic link to a character device owned by
// this user; its system path is the link's path.
// Linux can always list (a missing or unreadable folder lists nothing), so
// the result is always true; false is kept for a platform whose device list
// can be refused.
bool ListUsbSerialPorts(std::vector<std::string>& portNames);
