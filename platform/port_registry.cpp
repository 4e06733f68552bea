#include "platform/port_registry.h"

#include <mutex>
#include <vector>

namespace {

std::mutex registryMutex;
std::vector<std::string> portsByNumber;  // index = number - 1

}  // namespace

int PortNumberFor(const std::string& systemPath) {
  std::lock_guard lock(registryMutex);
  for (size_t i = 0; i < portsByNumber.size(); ++i) {
    if (portsByNumber[i] == systemPath) return static_cast<int>(i) + 1;
  }
  portsByNumber.push_back(systemPath);
  return static_cast<int>(portsByNumber.size());
}

std::string SystemPortFor(int number) {
  std::lock_guard lock(registryMutex);
  if (number < 1 || static_cast<size_t>(number) > portsByNumber.size()) return {};
  return portsByNumber[number - 1];
}

std::string PortName(int number) { return "COM" + std::to_string(number); }
