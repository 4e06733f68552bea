#pragma once
// The real kessor-cli as a child of the benchmark: its standard output read
// line by line with the time each line came in, its CPU time and resident
// memory from /proc while it runs, and its end.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

class CliProcess {
 public:
  using Clock = std::chrono::steady_clock;

  struct Line {
    std::string text;
    Clock::time_point at;  // when it came in on the pipe
  };

  // Starts kessor-cli with `arguments` in the working folder; its standard
  // error stays the benchmark's own.
  explicit CliProcess(const std::vector<std::string>& arguments) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) Fail("pipe");
    out_ = pipeFds[0];
    std::vector<std::string> args = {KESSOR_CLI_PATH};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    started_ = Clock::now();
    int failed = posix_spawn(&pid_, KESSOR_CLI_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (failed != 0) {
      errno = failed;
      Fail(KESSOR_CLI_PATH);
    }
  }
  ~CliProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // The next line of standard output, waiting at most `timeout`; empty at
  // the end of the output or when none came in time.
  std::optional<Line> ReadLine(std::chrono::milliseconds timeout) {
    const Clock::time_point until = Clock::now() + timeout;
    for (;;) {
      std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        Line line{buffer_.substr(0, end), lastRead_};
        buffer_.erase(0, end + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left < 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      int n = poll(&p, 1, static_cast<int>(left) + 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      char chunk[4096];
      ssize_t got = read(out_, chunk, sizeof chunk);
      if (got <= 0) {
        closed_ = true;
        return std::nullopt;
      }
      lastRead_ = Clock::now();
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // User and system CPU seconds the running process has used so far.
  double CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name in parentheses: state is field 3,
    // utime 14 and stime 15.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= kStimeField && fields >> field; ++i) {
      if (i >= kUtimeField) ticks += std::strtod(field.c_str(), nullptr);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  // VmRSS in kB; 0 when the process is gone.
  long ResidentKb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
  }

  void Interrupt() { kill(pid_, SIGINT); }

  // Waits for the process to end (it is killed after `timeout`); its exit
  // status, or -1 when it did not exit by itself.
  int Finish(std::chrono::milliseconds timeout) {
    while (ReadLine(timeout)) {
    }
    // Its output has closed when it is ending; a stuck one is killed.
    if (!closed_) kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    ended_ = Clock::now();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // From the start to the end Finish saw.
  double WholeMs() const { return std::chrono::duration<double, std::milli>(ended_ - started_).count(); }

 private:
  static constexpr int kUtimeField = 14;
  static constexpr int kStimeField = 15;

  [[noreturn]] static void Fail(const char* what) {
    std::perror(what);
    std::exit(1);
  }

  pid_t pid_ = 0;
  int out_ = -1;
  std::string buffer_;
  bool closed_ = false;
  Clock::time_point lastRead_{};
  Clock::time_point started_{};
  Clock::time_point ended_{};
};
