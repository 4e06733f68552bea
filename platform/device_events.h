#pragma once
// Arrival and removal of serial devices, delivered to a handler on the UI
// thread as the events the main window knows: arrival and removal-complete.
// On Linux a udev monitor on the tty subsystem reports real ports, and a
// watch on the simulated-port folder reports simulated ones: each link that
// appears is an arrival, each that goes a removal.

#include <QObject>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

inline constexpr int kDeviceArrival = 0x8000;
inline constexpr int kDeviceRemoveComplete = 0x8004;

struct udev;
struct udev_monitor;
class QFileSystemWatcher;
class QSocketNotifier;

class DeviceEvents : public QObject {
 public:
  DeviceEvents() = default;
  ~DeviceEvents() override;
  DeviceEvents(const DeviceEvents&) = delete;
  DeviceEvents& operator=(const DeviceEvents&) = delete;

  // Starts watching; false when the platform refuses the udev monitor. The
  // simulated-port folder (created when missing) is watched in any case; a
  // folder that cannot be watched only means no simulated ports are seen.
  bool Start(std::function<void(int event)> handler);

 private:
  void Receive();
  void WatchPortsFolder();
  void PortsFolderChanged();

  std::function<void(int)> handler_;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
  QFileSystemWatcher* folderWatch_ = nullptr;
  std::filesystem::path folder_;
  // The folder's entries as last seen, each as name and link target.
  std::set<std::string> entries_;
};
