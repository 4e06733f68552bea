/*
 * Looks up the login and host names afresh on each call, using only local buffers, and joins them
 * to the caller's texts.
 */
#include "records/batch_context.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

// getpwuid_r: the service's pollers each ask from a thread of their own.
std::string LoginName() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name) {
    return {};
  }
  // pw_name points into buffer, so the name is copied out before buffer goes.
  return found->pw_name;
}

std::string HostName() {
  char name[256] = {};
  // The byte held back stays zero and ends a truncated name.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

BatchContext MakeBatchContext(const std::string& serial, const std::string& name, const std::string& program) {
  return {serial, name, LoginName(), HostName(), program};
}
