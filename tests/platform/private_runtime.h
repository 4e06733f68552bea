#pragma once
// A runtime folder of the test's own (XDG_RUNTIME_DIR), so that the
// simulated-port folder holds only what the test puts there. The previous
// value comes back at the end.

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

class PrivateRuntime {
 public:
  PrivateRuntime() {
    if (const char* previous = ::getenv("XDG_RUNTIME_DIR")) previous_ = previous;
    char pattern[] = "/tmp/kessor-runtime-XXXXXX";
    if (::mkdtemp(pattern)) root_ = pattern;
    ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  }
  ~PrivateRuntime() {
    if (previous_) {
      ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  PrivateRuntime(const PrivateRuntime&) = delete;
  PrivateRuntime& operator=(const PrivateRuntime&) = delete;

  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::optional<std::string> previous_;
};
