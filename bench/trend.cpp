// The trend window at work: the real main window's Run page polls a
// simulated instrument paced at 115200 baud (kessor-sim, a process of its
// own) every 100 ms for 10 s with the trend window open beside it; prints
// the CPU this program used as a share of one core. Then the memory a
// trend holds: a window fed an hour of polls at the Run page's pace with
// simulated time, measured after 10 and after 60 simulated minutes.
#include <malloc.h>

#include <QApplication>
#include <QDateTime>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/main_window.h"
#include "app/trend_window.h"
#include "bench/paced_simulator.h"
#include "bench/poll_timing.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kCpuTarget = 0.05;
constexpr double kMemoryTargetMb = 2.0;
constexpr auto kMeasured = std::chrono::seconds(10);
constexpr qint64 kPollMs = 100;
constexpr qint64 kMinuteMs = 60 * 1000;
const TrendSource kInstrument{u"10000001", u"10000001"};

// Resident set size in MB, from /proc.
double ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1048576.0);
}
// Heap bytes in use, in MB.
double HeapMb() { return mallinfo2().uordblks / 1048576.0; }

ReadingSet Poll(qint64 ms) {
  const qint64 second = ms / 1000;
  ReadingSet r;
  r.batchStatus = {second % 300 < 240 ? "Batch" : "End", 1};
  r.batchTarget = {"3000.00", 1};
  r.batchCount = {std::to_string(second % 300 * 12) + ".00", 1};
  r.rate = {second % 97 == 0 ? "HIGH" : std::to_string(10 + second % 7) + ".5", 1};
  r.totalCount = {std::to_string(second * 12) + ".00", 1};
  return r;
}

// The points of every instrument the trend keeps.
size_t KeptPoints(const TrendWindow& trend) {
  size_t points = 0;
  for (const InstrumentTrend& i : trend.History().Instruments()) points += i.series.Points().size();
  return points;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  PacedSimulator simulator;

  TimingApplication app(argc, argv);
  CTavlinkDlg window;
  RunDialog& run = window.tabHost.runPage;
  bool started = false;
  double wallS = 0, cpuS = 0;
  size_t points = 0;

  // Measuring begins once the program has connected, the Run page has shown
  // its first poll and the trend window is open.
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
    window.OpenTrend();
    double cpuStart = CpuSeconds();
    auto wallStart = Clock::now();
    QTimer::singleShot(kMeasured, Qt::PreciseTimer, [&, cpuStart, wallStart] {
      cpuS = CpuSeconds() - cpuStart;
      wallS = std::chrono::duration<double>(Clock::now() - wallStart).count();
      points = KeptPoints(*window.Trend());
      window.CloseProgram();
    });
  });
  ready.start();
  window.DoModal();
  if (!started || points == 0) {
    std::fprintf(stderr, "the trend never showed a poll\n");
    return 1;
  }
  const double cpuShare = cpuS / wallS;

  // An hour of polls into a shown trend window, drawn as it would be.
  TrendWindow trend(nullptr);
  trend.show();
  const QDateTime start = QDateTime::currentDateTime();
  double residentAt10 = 0, heapAt10 = 0;
  for (qint64 ms = 0; ms <= 60 * kMinuteMs; ms += kPollMs) {
    trend.Take(start.addMSecs(ms), kInstrument, Poll(ms));
    if (ms % (5 * kMinuteMs) == 0) QApplication::processEvents();  // lets a redraw through
    if (ms == 10 * kMinuteMs) {
      QTest::qWait(150);
      residentAt10 = ResidentMb();
      heapAt10 = HeapMb();
    }
  }
  QTest::qWait(150);  // the last redraw, with the chart's own copies
  const double residentGrowth = ResidentMb() - residentAt10;
  const double heapGrowth = HeapMb() - heapAt10;

  std::printf("%-14s %zu polls drawn, cpu %.2f %% of %.0f ms wall  (target < %.0f %%) %s\n", "trend open", points,
              cpuShare * 100, wallS * 1000, kCpuTarget * 100, cpuShare < kCpuTarget ? "ok" : "MISSED");
  std::printf("%-14s %zu points kept; 60 min - 10 min: resident %+.2f MB, heap in use %+.2f MB  (target < %.0f MB) %s\n",
              "trend memory", KeptPoints(trend), residentGrowth, heapGrowth, kMemoryTargetMb,
              residentGrowth < kMemoryTargetMb ? "ok" : "MISSED");
  return cpuShare < kCpuTarget && residentGrowth < kMemoryTargetMb ? 0 : 2;
}
