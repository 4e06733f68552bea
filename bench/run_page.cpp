// The Run page at work: the real main window polls a simulated instrument
// paced at 115200 baud (kessor-sim, a process of its own) for 10 s. Prints
// the median poll cycle (PollTick to fields written) against the time its
// bytes take on the wire in both directions, and the CPU this program used
// over the 10 s as a share of one core.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "bench/wire_time.h"
#include "platform/dialog_widgets.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kCycleTarget = 1.10;
constexpr double kCpuTarget = 0.03;
constexpr auto kMeasured = std::chrono::seconds(10);

// Times every PollTick the Run page handles, from its delivery to the end
// of its handler, which writes the fields.
class TimingApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    bool timed = measuring && event->type() == PostedMessage::EventType() &&
                 static_cast<PostedMessage*>(event)->message == PollTick && receiver == runPage;
    auto start = Clock::now();
    bool handled = QApplication::notify(receiver, event);
    if (timed) cyclesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    return handled;
  }

  QObject* runPage = nullptr;
  bool measuring = false;
  std::vector<double> cyclesMs;
};

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A program built beside this one.
std::string Beside(const std::string& relative) {
  char self[4096] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + relative;
}

pid_t StartSimulator(const std::string& log) {
  std::string program = Beside("../sim/kessor-sim");
  std::vector<std::string> args = {program, "--paced", "--log", log};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Its line per instrument is of no interest here.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int failed = posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (failed != 0) {
    std::perror(program.c_str());
    std::exit(1);
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  char scratch[] = "/tmp/kessor-run-page-XXXXXX";
  if (!mkdtemp(scratch) || chdir(scratch) != 0) return 1;
  setenv("XDG_RUNTIME_DIR", scratch, 1);
  setenv("XDG_CONFIG_HOME", scratch, 1);

  const std::string log = std::string(scratch) + "/frames.log";
  pid_t simulator = StartSimulator(log);
  // The simulator registers its port before it prints; wait for the link.
  const std::string ports = std::string(scratch) + "/kessor-usb/ports";
  for (int i = 0; i < 100 && access(ports.c_str(), F_OK) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  TimingApplication app(argc, argv);
  CTavlinkDlg window;
  RunDialog& run = window.tabHost.runPage;
  bool started = false;
  double wallS = 0, cpuS = 0, wireMs = 0;

  // Measuring begins once the program has connected and the Run page has
  // shown its first poll.
  QTimer ready;
  ready.setInterval(20);
  auto readyBy = Clock::now() + std::chrono::seconds(10);
  QObject::connect(&ready, &QTimer::timeout, [&] {
    if (window.tabHost.currentTab != kRunTab || run.statusText.isEmpty()) {
      if (Clock::now() > readyBy) window.CloseProgram();
      return;
    }
    ready.stop();
    started = true;
    app.runPage = run.Window();
    size_t from = ReadLines(log).size();
    double cpuStart = CpuSeconds();
    auto wallStart = Clock::now();
    app.measuring = true;

    QTimer::singleShot(kMeasured, Qt::PreciseTimer, [&, from, cpuStart, wallStart] {
      app.measuring = false;
      cpuS = CpuSeconds() - cpuStart;
      wallS = std::chrono::duration<double>(Clock::now() - wallStart).count();
      run.StopPolling();
      // The simulator logs the last record once it has gone out.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      wireMs = WireMs(ReadLines(log), from);
      window.CloseProgram();
    });
  });
  ready.start();
  window.DoModal();

  kill(simulator, SIGTERM);
  waitpid(simulator, nullptr, 0);
  std::filesystem::remove_all(scratch);
  if (!started || app.cyclesMs.empty()) {
    std::fprintf(stderr, "the Run page never polled\n");
    return 1;
  }

  // Every poll carries the same bytes: the median cycle against the wire
  // time of one, so a poll the machine delayed now and then does not count.
  std::vector<double>& cycles = app.cyclesMs;
  std::sort(cycles.begin(), cycles.end());
  double cycleMs = cycles[cycles.size() / 2];
  double pollWireMs = wireMs / cycles.size();
  double ratio = cycleMs / pollWireMs;
  double cpuShare = cpuS / wallS;
  std::printf("%-14s %zu polls, median %.2f ms, wire %.2f ms  ratio %.3f  (target <= %.2f) %s\n", "poll cycle",
              cycles.size(), cycleMs, pollWireMs, ratio, kCycleTarget,
              ratio <= kCycleTarget ? "ok" : "MISSED");
  std::printf("%-14s cpu %.2f %% of %.0f ms wall  (target < %.0f %%) %s\n", "program", cpuShare * 100, wallS * 1000,
              kCpuTarget * 100, cpuShare < kCpuTarget ? "ok" : "MISSED");
  return ratio <= kCycleTarget && cpuShare < kCpuTarget ? 0 : 2;
}
