#include "platform/device_events.h"

#include <libudev.h>
#include <sys/stat.h>

#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/usb_ports.h"

namespace {

constexpr mode_t kFolderMode = 0700;

// mkdir -p, each folder it creates private to the user.
bool MakeFolders(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), kFolderMode) != 0 && errno != EEXIST) return false;
  }
  std::error_code error;
  return std::filesystem::is_directory(dir, error);
}

// A link that is replaced by one to another device counts as a removal and
// an arrival, so the target is part of an entry.
std::set<std::string> FolderEntries(const std::filesystem::path& dir) {
  std::set<std::string> entries;
  std::error_code error;
  std::filesystem::directory_iterator it(dir, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::error_code noLink;
    std::string target = std::filesystem::read_symlink(it->path(), noLink).string();
    entries.insert(it->path().filename().string() + '\0' + target);
  }
  return entries;
}

}  // namespace

DeviceEvents::~DeviceEvents() {
  delete folderWatch_;
  delete notifier_;
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
}

bool DeviceEvents::Start(std::function<void(int)> handler) {
  handler_ = std::move(handler);
  WatchPortsFolder();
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

void DeviceEvents::WatchPortsFolder() {
  folder_ = SimulatedPortsFolder();
  if (!MakeFolders(folder_)) return;
  folderWatch_ = new QFileSystemWatcher;
  if (!folderWatch_->addPath(QString::fromStdString(folder_.string()))) return;
  entries_ = FolderEntries(folder_);
  QObject::connect(folderWatch_, &QFileSystemWatcher::directoryChanged, this,
                   [this] { PortsFolderChanged(); });
}

void DeviceEvents::PortsFolderChanged() {
  // A folder that was removed is made again and watched anew; its links are
  // gone with it.
  QString path = QString::fromStdString(folder_.string());
  if (!folderWatch_->directories().contains(path) && MakeFolders(folder_)) folderWatch_->addPath(path);

  std::set<std::string> now = FolderEntries(folder_);
  std::vector<int> events;
  for (const std::string& entry : entries_) {
    if (!now.contains(entry)) events.push_back(kDeviceRemoveComplete);
  }
  for (const std::string& entry : now) {
    if (!entries_.contains(entry)) events.push_back(kDeviceArrival);
  }
  // Settled before the handler runs: it may let window messages run and see
  // the next change.
  entries_ = std::move(now);
  for (int event : events) {
    if (handler_) handler_(event);
  }
}
