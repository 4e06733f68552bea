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

extern char** environ;

namespace {

constexpr int kRuns = 15;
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

double MedianMs(const std::string& program) {
  std::vector<double> times;
  RunOnceMs(program);  // warm the file cache
  for (int i = 0; i < kRuns; ++i) times.push_back(RunOnceMs(program));
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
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
  double program = MedianMs(Beside("startup_probe"));
  double baseline = MedianMs(Beside("baseline_dialog"));
  double ratio = program / baseline;
  std::printf("startup   program %.1f ms  baseline %.1f ms  ratio %.2f  (target <= %.1f) %s\n", program, baseline,
              ratio, kTarget, ratio <= kTarget ? "ok" : "MISSED");
  return ratio <= kTarget ? 0 : 2;
}
