#pragma once
// A paced kessor-sim process of its own for the benchmarks that run the real
// main window, in a scratch working folder with a private runtime folder
// where the simulator registers its port.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class PacedSimulator {
 public:
  // Makes the scratch folder the working directory and starts the simulator
  // in it, with `extra` options; returns once its port is registered.
  // `beforeStart` runs in the scratch folder first (to leave files there).
  explicit PacedSimulator(const std::vector<std::string>& extra = {},
                          const std::function<void()>& beforeStart = {}) {
    if (!mkdtemp(scratch_) || chdir(scratch_) != 0) std::exit(1);
    if (beforeStart) beforeStart();
    setenv("XDG_RUNTIME_DIR", scratch_, 1);
    setenv("XDG_CONFIG_HOME", scratch_, 1);
    log_ = std::string(scratch_) + "/frames.log";
    std::string program = Beside("../sim/kessor-sim");
    std::vector<std::string> args = {program, "--paced", "--log", log_};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its line per instrument is of no interest here.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    int failed = posix_spawn(&pid_, program.c_str(), &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (failed != 0) {
      std::perror(program.c_str());
      std::exit(1);
    }
    const std::string ports = std::string(scratch_) + "/kessor-usb/ports";
    for (int i = 0; i < 100 && access(ports.c_str(), F_OK) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~PacedSimulator() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    std::filesystem::remove_all(scratch_);
  }
  PacedSimulator(const PacedSimulator&) = delete;
  PacedSimulator& operator=(const PacedSimulator&) = delete;

  // The frame log's lines so far.
  std::vector<std::string> Log() const { return ReadLines(log_); }

 private:
  // A program built beside this one.
  static std::string Beside(const std::string& relative) {
    char self[4096] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + relative;
  }

  char scratch_[32] = "/tmp/kessor-bench-XXXXXX";
  std::string log_;
  pid_t pid_ = 0;
};
