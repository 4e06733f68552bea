#pragma once
// Simulated ports announce themselves to the tool's port list as symbolic
// links to their device (/dev/pts/N) in a per-user folder:
//   $XDG_RUNTIME_DIR/kessor-usb/ports/   or, when XDG_RUNTIME_DIR is unset
//   or empty, /tmp/kessor-usb-<uid>/ports/
// A link appears when an instrument starts and goes when it stops.

#include <filesystem>
#include <mutex>
#include <string>

namespace sim {

std::filesystem::path DefaultPortsDir();

class PortRegistration {
 public:
  PortRegistration() = default;
  // Creates missing folders (mode 0700) and the link dir/name -> target,
  // replacing a stale link of the same name. Throws std::system_error.
  PortRegistration(const std::filesystem::path& dir, const std::string& name, const std::string& target);
  ~PortRegistration();
  PortRegistration(const PortRegistration&) = delete;
  PortRegistration& operator=(const PortRegistration&) = delete;

  // Removes the link; safe to call again and from any thread.
  void Remove();
  const std::filesystem::path& LinkPath() const { return link_; }

 private:
  std::filesystem::path link_;
  std::mutex mutex_;
  bool active_ = false;
};

}  // namespace sim
