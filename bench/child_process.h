#pragma once
// A program the benchmark starts and watches from outside: alive or not,
// its resident memory from /proc, and its end.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

class ChildProcess {
 public:
  // Starts `path` with `arguments` and the benchmark's environment.
  ChildProcess(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<std::string> args = {path};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    error_ = posix_spawnp(&pid_, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error_ != 0) pid_ = 0;
  }
  ~ChildProcess() { End(std::chrono::seconds(5)); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int Pid() const { return pid_; }
  int SpawnError() const { return error_; }

  bool Alive() {
    if (pid_ <= 0 || exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
    return !exited_;
  }

  // VmRSS in kB; 0 when the process is gone.
  long ResidentKb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
  }

  // SIGTERM, then SIGKILL if it has not gone after `grace`.
  void End(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return;
    if (!exited_) {
      kill(pid_, SIGTERM);
      // The process descriptor becomes readable when the child ends.
      const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
      if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(grace.count()));
        close(pidfd);
      }
      if (Alive()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  int error_ = 0;
  bool exited_ = false;
};
