// The Run page at work: the real main window polls a simulated instrument
// paced at 115200 baud (kessor-sim, a process of its own) for 10 s. Prints
// the median poll cycle (PollTick to fields written) against the time its
// bytes take on the wire in both directions, and the CPU this program used
// over the 10 s as a share of one core.
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "bench/paced_simulator.h"
#include "bench/poll_timing.h"
#include "bench/wire_time.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kCycleTarget = 1.10;
constexpr double kCpuTarget = 0.03;
constexpr auto kMeasured = std::chrono::seconds(10);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  PacedSimulator simulator;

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
    app.page = run.Window();
    size_t from = simulator.Log().size();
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
      wireMs = WireMs(simulator.Log(), from);
      window.CloseProgram();
    });
  });
  ready.start();
  window.DoModal();

  if (!started || app.cyclesMs.empty()) {
    std::fprintf(stderr, "the Run page never polled\n");
    return 1;
  }

  // Every poll carries the same bytes: the median cycle against the wire
  // time of one, so a poll the machine delayed now and then does not count.
  double cycleMs = MedianOf(app.cyclesMs);
  double pollWireMs = wireMs / app.cyclesMs.size();
  double ratio = cycleMs / pollWireMs;
  double cpuShare = cpuS / wallS;
  std::printf("%-14s %zu polls, median %.2f ms, wire %.2f ms  ratio %.3f  (target <= %.2f) %s\n", "poll cycle",
              app.cyclesMs.size(), cycleMs, pollWireMs, ratio, kCycleTarget,
              ratio <= kCycleTarget ? "ok" : "MISSED");
  std::printf("%-14s cpu %.2f %% of %.0f ms wall  (target < %.0f %%) %s\n", "program", cpuShare * 100, wallS * 1000,
              kCpuTarget * 100, cpuShare < kCpuTarget ? "ok" : "MISSED");
  return ratio <= kCycleTarget && cpuShare < kCpuTarget ? 0 : 2;
}
