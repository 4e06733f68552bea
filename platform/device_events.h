#pragma once
// Arrival and removal of serial devices, delivered to a handler on the UI
// thread as the events the main window knows: arrival and removal-complete.
// On Linux a udev monitor on the tty subsystem reports them.

#include <QObject>
#include <functional>

inline constexpr int kDeviceArrival = 0x8000;
inline constexpr int kDeviceRemoveComplete = 0x8004;

struct udev;
struct udev_monitor;
class QSocketNotifier;

class DeviceEvents : public QObject {
 public:
  DeviceEvents() = default;
  ~DeviceEvents() override;
  DeviceEvents(const DeviceEvents&) = delete;
  DeviceEvents& operator=(const DeviceEvents&) = delete;

  // Starts watching; false when the platform refuses.
  bool Start(std::function<void(int event)> handler);

 private:
  void Receive();

  std::function<void(int)> handler_;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
};
