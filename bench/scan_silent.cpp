// The scan with one USB serial port that has no instrument behind it (it
// stays silent) beside two instruments, all simulated and paced at 115200
// baud. Prints the whole scan's time as a ratio to the slowest single port's
// probe, measured alone in the same run, and the longest stall of the
// calling thread's event loop during the scan (the largest gap between the
// ticks of a 5 ms timer).
#include <stdlib.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "link/instrument_link.h"
#include "link/name_directory.h"
#include "link/port_probes.h"
#include "link/scan.h"
#include "platform/port_registry.h"
#include "platform/usb_ports.h"
#include "sim/pty_instrument.h"
#include "tests/support/memory_names.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;
constexpr int kRuns = 3;
constexpr int kTickMs = 5;
constexpr double kTargetRatio = 1.15;
constexpr double kTargetStallMs = 50.0;
constexpr size_t kInstrumentsFound = 2;

struct Run {
  double scanMs = 0;
  double slowestPortMs = 0;
  double stallMs = 0;
  bool complete = false;
  double ratio() const { return scanMs / slowestPortMs; }
};

// The scan run from the event loop, with the ticks of a repeating timer
// recorded meanwhile.
void ScanInsideEventLoop(InstrumentLink& link, Run& run) {
  std::vector<Clock::time_point> ticks;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] { ticks.push_back(Clock::now()); });
  QTimer::singleShot(0, [&] {
    ticker.start(kTickMs);
    ticks.push_back(Clock::now());
    auto start = Clock::now();
    bool listed = ScanInstruments(link);
    auto end = Clock::now();
    ticks.push_back(end);
    run.scanMs = Ms(end - start).count();
    run.complete = listed && link.DeviceList.size() == kInstrumentsFound;
    ticker.stop();
    QCoreApplication::quit();
  });
  QCoreApplication::exec();
  for (size_t i = 1; i < ticks.size(); ++i) run.stallMs = std::max(run.stallMs, Ms(ticks[i] - ticks[i - 1]).count());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  char pattern[] = "/tmp/kessor-scan-silent-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::filesystem::path runtime = pattern;
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

  std::vector<std::unique_ptr<sim::PtyInstrument>> instruments;
  std::vector<int> ports;
  for (int i = 0; i < 3; ++i) {
    sim::InstrumentConfig config;
    config.serial_number = std::to_string(40000001 + i);
    config.faults.no_reply = i == 1;  // the middle port is silent
    sim::PtyOptions options;
    options.paced = true;
    options.ports_dir = SimulatedPortsFolder();
    instruments.push_back(std::make_unique<sim::PtyInstrument>(config, options));
    ports.push_back(PortNumberFor(instruments.back()->LinkPath().string()));
  }

  MemoryNames names;
  InstrumentLink link(names);
  const std::atomic<bool> never{false};
  std::vector<Run> runs;
  for (int r = 0; r < kRuns; ++r) {
    Run run;
    for (int port : ports) {
      auto start = Clock::now();
      ProbePort(port, never);
      run.slowestPortMs = std::max(run.slowestPortMs, Ms(Clock::now() - start).count());
    }
    ScanInsideEventLoop(link, run);
    if (!run.complete) std::fprintf(stderr, "run %d listed %zu of %zu instruments\n", r, link.DeviceList.size(), kInstrumentsFound);
    runs.push_back(run);
  }

  instruments.clear();
  std::filesystem::remove_all(runtime);

  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.ratio() < b.ratio(); });
  const Run& median = runs[runs.size() / 2];
  double worstStall = 0;
  bool complete = true;
  for (const Run& run : runs) {
    worstStall = std::max(worstStall, run.stallMs);
    complete = complete && run.complete;
  }
  bool ratioMet = median.ratio() <= kTargetRatio;
  bool stallMet = worstStall < kTargetStallMs;
  std::printf("scan of 1 silent port and 2 instruments, %d runs (median)\n", kRuns);
  std::printf("scan %7.1f ms  slowest single port %7.1f ms  ratio %.3f  (target <= %.2f) %s\n", median.scanMs,
              median.slowestPortMs, median.ratio(), kTargetRatio, ratioMet ? "ok" : "MISSED");
  std::printf("longest event-loop stall during the scan %5.1f ms (worst run; target < %.0f ms) %s\n", worstStall,
              kTargetStallMs, stallMet ? "ok" : "MISSED");
  return complete && ratioMet && stallMet ? 0 : 2;
}
