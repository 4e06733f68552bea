#include "platform/usb_ports.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QSerialPortInfo>
#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "platform/port_registry.h"
#include "platform/usb_sysfs.h"

namespace {

// A simulator's registration: a link to a character device of ours. Anything
// else in the folder (a stale link, a file, another user's device) is not a
// port.
bool IsSimulatedPort(const std::filesystem::path& entry) {
  struct stat link {};
  struct stat target {};
  if (::lstat(entry.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
  if (::stat(entry.c_str(), &target) != 0) return false;
  return S_ISCHR(target.st_mode) && target.st_uid == ::getuid();
}

std::vector<std::filesystem::path> SimulatedPorts() {
  std::vector<std::filesystem::path> ports;
  std::error_code error;
  std::filesystem::directory_iterator it(SimulatedPortsFolder(), error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (IsSimulatedPort(it->path())) ports.push_back(it->path());
  }
  std::sort(ports.begin(), ports.end(),
            [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
  return ports;
}

// Serial ports on USB: a tty whose device hangs off a USB device that has a
// vendor id. On Linux the kernel's own list in sysfs answers this directly;
// asking every tty through udev (as QSerialPortInfo does) costs the
// operator tens of milliseconds at each scan.
std::vector<std::string> UsbSerialDevices() {
#ifdef __linux__
  return SysfsUsbSerialDevices();
#else
  std::vector<std::string> devices;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    if (info.hasVendorIdentifier()) devices.push_back(info.systemLocation().toStdString());
  }
  return devices;
#endif
}

}  // namespace

std::filesystem::path SimulatedPortsFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::filesystem::path(runtime) / "kessor-usb" / "ports";
  return std::filesystem::path("/tmp") / ("kessor-usb-" + std::to_string(::getuid())) / "ports";
}

bool ListUsbSerialPorts(std::vector<std::string>& portNames) {
  portNames.clear();
  for (const std::string& device : UsbSerialDevices()) portNames.push_back(PortName(PortNumberFor(device)));
  for (const auto& link : SimulatedPorts()) portNames.push_back(PortName(PortNumberFor(link.string())));
  return true;
}
