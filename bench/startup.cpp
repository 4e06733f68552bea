// Start-up time of the program, from process start to the main window shown
// and LinkNotify handled, against a minimal Qt dialog program measured in the
// same run (both offscreen, in a scratch working folder). Target: <= 1.5.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/median.h"

extern char** environ;

namespace {

constexpr int kRuns = 25;
constexpr double kTarget = 1.5;

double RunOnceMs(const std::string& program) {
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
    std::perror(program.c_str());
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s did not finish cleanly\n", program.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A program built beside this one.
std::string Beside(const char* name) {
  char self[4096] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + name;
}

}  // namespace

int main() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char scratch[] = "/tmp/kessor-startup-XXXXXX";
  if (!mkdtemp(scratch) || chdir(scratch) != 0) return 1;
  setenv("XDG_RUNTIME_DIR", scratch, 1);
  // Alternate the two, so that whatever else the machine does weighs on both.
  const std::string probe = Beside("startup_probe");
  const std::string minimal = Beside("baseline_dialog");
  RunOnceMs(probe);  // warm the file cache
  RunOnceMs(minimal);
  std::vector<double> programTimes, baselineTimes;
  for (int i = 0; i < kRuns; ++i) {
    programTimes.push_back(RunOnceMs(probe));
    baselineTimes.push_back(RunOnceMs(minimal));
  }
  double program = MedianOf(programTimes);
  double baseline = MedianOf(baselineTimes);
  double ratio = program / baseline;
  std::printf("startup   program %.1f ms  baseline %.1f ms  ratio %.2f  (target <= %.1f) %s\n", program, baseline,
              ratio, kTarget, ratio <= kTarget ? "ok" : "MISSED");
  return ratio <= kTarget ? 0 : 2;
}
