#include "sim/registration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace sim {
namespace {

constexpr mode_t kFolderMode = 0700;

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// mkdir -p, each created folder private to the user.
void MakeFolders(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), kFolderMode) != 0 && errno != EEXIST) Fail("cannot create", partial);
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) Fail("cannot reach", dir);
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    Fail("not a folder:", dir);
  }
}

}  // namespace

std::filesystem::path DefaultPortsDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::filesystem::path(runtime) / "kessor-usb" / "ports";
  return std::filesystem::path("/tmp") / ("kessor-usb-" + std::to_string(::getuid())) / "ports";
}

PortRegistration::PortRegistration(const std::filesystem::path& dir, const std::string& name,
                                   const std::string& target)
    : link_(dir / name) {
  MakeFolders(dir);
  ::unlink(link_.c_str());  // a leftover of a simulator that was killed
  if (::symlink(target.c_str(), link_.c_str()) != 0) Fail("cannot create link", link_);
  active_ = true;
}

PortRegistration::~PortRegistration() { Remove(); }

void PortRegistration::Remove() {
  std::lock_guard lock(mutex_);
  if (!active_) return;
  ::unlink(link_.c_str());
  active_ = false;
}

}  // namespace sim
