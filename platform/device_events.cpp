#include "platform/device_events.h"

#include <libudev.h>

#include <QSocketNotifier>
#include <cstring>

DeviceEvents::~DeviceEvents() {
  delete notifier_;
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
}

bool DeviceEvents::Start(std::function<void(int)> handler) {
  handler_ = std::move(handler);
  udev_ = udev_new();
  if (!udev_) return false;
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    return false;
  }
  notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read);
  QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { Receive(); });
  return true;
}

void DeviceEvents::Receive() {
  udev_device* device = udev_monitor_receive_device(monitor_);
  if (!device) return;
  const char* action = udev_device_get_action(device);
  int event = 0;
  if (action && std::strcmp(action, "add") == 0) event = kDeviceArrival;
  if (action && std::strcmp(action, "remove") == 0) event = kDeviceRemoveComplete;
  udev_device_unref(device);
  if (event && handler_) handler_(event);
}
