#include "platform/usb_sysfs.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <system_error>
#include <tuple>

namespace fs = std::filesystem;

namespace {

constexpr const char* kTtyClass = "sys/class/tty";
constexpr const char* kDevices = "sys/devices";
constexpr const char* kVendorFile = "idVendor";
constexpr const char* kDeviceFolder = "/dev/";

// Ports sorted by name alone would put ttyUSB10 before ttyUSB2, and the
// first listing hands out the COM numbers.
bool ComesBefore(const std::string& a, const std::string& b) {
  auto split = [](const std::string& name) {
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    const std::string stem = name.substr(0, digits);
    const std::string number = name.substr(digits);
    // Leading zeros aside, a longer run of digits is the larger number.
    const std::size_t significant = number.find_first_not_of('0');
    const std::string value = significant == std::string::npos ? "" : number.substr(significant);
    return std::make_tuple(stem, value.size(), value, name);
  };
  return split(a) < split(b);
}

// True when a folder between the port's parent and the top of the device tree
// holds a vendor id. The walk never leaves the tree, so nothing above the
// root is read.
bool HangsOffUsbDevice(const fs::path& device, const fs::path& devicesTop) {
  std::error_code error;
  for (fs::path up = device; up != devicesTop && up.has_relative_path(); up = up.parent_path()) {
    if (fs::exists(up / kVendorFile, error)) return true;
    if (error) return false;
  }
  return false;
}

bool IsBelow(const fs::path& path, const fs::path& top) {
  const auto [topEnd, pathAt] = std::mismatch(top.begin(), top.end(), path.begin(), path.end());
  return topEnd == top.end() && pathAt != path.end();
}

}  // namespace

std::vector<std::string> SysfsUsbSerialDevices(const fs::path& root) {
  std::vector<std::string> devices;
  std::error_code error;
  const fs::path devicesTop = fs::canonical(root / kDevices, error);
  if (error) return devices;
  for (fs::directory_iterator it(root / kTtyClass, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    // Each entry links to its place in the device tree; only ports below a
    // USB host controller are looked at further.
    std::error_code entryError;
    if (fs::read_symlink(it->path(), entryError).string().find("/usb") == std::string::npos) continue;
    const fs::path device = fs::canonical(it->path() / "device", entryError);
    if (entryError || !IsBelow(device, devicesTop)) continue;
    if (HangsOffUsbDevice(device, devicesTop)) devices.push_back(kDeviceFolder + it->path().filename().string());
  }
  std::sort(devices.begin(), devices.end(), ComesBefore);
  return devices;
}
