// The instrument scan over eight simulated instruments paced at 115200 baud,
// registered in a private simulated-port folder so the scan finds them
// through the port list. Prints the time per instrument and its ratio to the
// wire time of the exchanges (bytes both ways, 10 bits a byte).
#include <stdlib.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/instrument_link.h"
#include "link/name_directory.h"
#include "link/scan.h"
#include "platform/usb_ports.h"
#include "bench/wire_time.h"
#include "sim/pty_instrument.h"
#include "tests/support/memory_names.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kInstruments = 8;
constexpr int kRuns = 7;
constexpr double kTargetMsPerInstrument = 25.0;

// One scan's times, each divided by the number of instruments. A ratio near 1 means the scan took
// little longer than its bytes need on the wire.
struct Run {
  double msPerInstrument;
  double wireMsPerInstrument;
  double ratio() const { return msPerInstrument / wireMsPerInstrument; }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  char pattern[] = "/tmp/kessor-scan-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::filesystem::path runtime = pattern;
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

  // All the simulators write to this one log, so the wire time worked out from it covers the whole
  // scan.
  auto log = std::make_shared<sim::FrameLog>();
  std::vector<std::unique_ptr<sim::PtyInstrument>> instruments;
  for (int i = 0; i < kInstruments; ++i) {
    sim::InstrumentConfig config;
    // Gives each instrument its own serial number, 30000001 to 30000008.
    config.serial_number = std::to_string(30000001 + i);
    sim::PtyOptions options;
    options.paced = true;
    options.ports_dir = SimulatedPortsFolder();
    options.log = log;
    instruments.push_back(std::make_unique<sim::PtyInstrument>(config, options));
  }

  MemoryNames names;
  InstrumentLink link(names);

  std::vector<Run> runs;
  bool complete = true;
  for (int r = 0; r < kRuns; ++r) {
    // The log keeps growing across runs; this mark limits the wire time to the lines this run
    // adds.
    size_t from = log->Count();
    auto start = Clock::now();
    bool listed = ScanInstruments(link);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Comes after `ms` is taken, so the wait does not count as scan time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the simulators log what they sent last
    double wireMs = WireMs(log->Lines(), from);
    // A short run is still recorded below, but it fails the whole benchmark however fast the other
    // runs were.
    if (!listed || link.DeviceList.size() != kInstruments) {
      std::fprintf(stderr, "run %d listed %zu of %d instruments\n", r, link.DeviceList.size(), kInstruments);
      complete = false;
    }
    runs.push_back({ms / kInstruments, wireMs / kInstruments});
  }

  // The simulators go before the folder in which they registered their ports.
  instruments.clear();
  std::filesystem::remove_all(runtime);

  std::sort(runs.begin(), runs.end(), [](auto& a, auto& b) { return a.msPerInstrument < b.msPerInstrument; });
  // With 7 sorted runs this is index 3, with three runs on either side. Its wire time and ratio
  // come from that same run.
  const Run& median = runs[runs.size() / 2];
  // The ratio is only printed; the time per instrument decides.
  bool met = complete && median.msPerInstrument < kTargetMsPerInstrument;
  std::printf("scan of %d instruments, %d runs (median; best %.2f, worst %.2f ms per instrument)\n", kInstruments,
              kRuns, runs.front().msPerInstrument, runs.back().msPerInstrument);
  std::printf("per instrument  measured %6.2f ms  wire %5.2f ms  ratio %.1f  (target < %.0f ms) %s\n",
              median.msPerInstrument, median.wireMsPerInstrument, median.ratio(), kTargetMsPerInstrument,
              met ? "ok" : "MISSED");
  return met ? 0 : 2;
}
