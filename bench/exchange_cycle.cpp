// How close the exchanges come to the wire: against an instrument paced at
// 115200 baud (10 bits a byte), times the Run page's poll (0x27 0x0D, the
// five readings and 'm') and a full settings read, and divides each by the
// time its bytes take on the wire in both directions. Also the CPU time of a
// 500 ms WaitFlag that times out.
#include <time.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "link/conversations.h"
#include "link/exchanges.h"
#include "link/instrument_link.h"
#include "link/name_directory.h"
#include "link/serial_connection.h"
#include "platform/port_registry.h"
#include "protocol/frames.h"
#include "protocol/instrument_settings.h"
#include "protocol/reading_set.h"
#include "bench/wire_time.h"
#include "sim/pty_instrument.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kPollTarget = 1.15;
constexpr double kSettingsTarget = 1.5;
constexpr double kWaitCpuTarget = 0.02;

struct Figure {
  double measuredMs;
  double wireMs;
  double ratio() const { return measuredMs / wireMs; }
};

// Runs the exchange `runs` times and keeps the median ratio.
template <typename Exchange>
Figure Measure(sim::PtyInstrument& instrument, int runs, Exchange exchange) {
  std::vector<Figure> figures;
  for (int i = 0; i < runs; ++i) {
    size_t from = instrument.Log().Lines().size();
    auto start = Clock::now();
    if (!exchange()) {
      std::fprintf(stderr, "exchange failed\n");
      std::exit(1);
    }
    double measured = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the simulator logs what it sent last
    double wire = WireMs(instrument.Log().Lines(), from);
    figures.push_back({measured, wire});
  }
  std::sort(figures.begin(), figures.end(), [](auto& a, auto& b) { return a.ratio() < b.ratio(); });
  return figures[figures.size() / 2];
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// The exchanges measured here never look a name up.
class NoNames : public NameDirectory {
 public:
  int FindOrAddName(std::u16string_view, bool) override { return -1; }
  int KeepName(int nameIndex) override { return nameIndex; }
  std::u16string SerialNumber(int) const override { return {}; }
  std::u16string FriendlyName(int) const override { return {}; }
};

void Report(const char* name, const Figure& f, double target) {
  std::printf("%-14s measured %7.2f ms  wire %7.2f ms  ratio %.3f  (target <= %.2f) %s\n", name, f.measuredMs,
              f.wireMs, f.ratio(), target, f.ratio() <= target ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  sim::PtyOptions options;
  options.paced = true;
  options.register_port = false;
  sim::PtyInstrument instrument({}, options);

  NoNames names;
  InstrumentLink link(names);
  int port = PortNumberFor(instrument.DevicePath());
  if (OpenPort(link, port) != port) return 1;

  Figure poll = Measure(instrument, 50, [&] {
    BuildCommand(link.FrameBuffer, kReadingsRequest);
    ReadingSet readings;
    return SendText(link, link.FrameBuffer, false) && ReadReadings(link, readings);
  });
  Figure settings = Measure(instrument, 10, [&] {
    InstrumentSettings s;
    return ReadSettings(link, s);
  });

  std::atomic<int> never{0};
  double cpuStart = CpuSeconds();
  auto wallStart = Clock::now();
  WaitFlag(never, 500);
  double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
  double cpuShare = (CpuSeconds() - cpuStart) / wall;

  Report("poll", poll, kPollTarget);
  Report("settings read", settings, kSettingsTarget);
  std::printf("%-14s cpu %.3f %% of %.0f ms wall  (target < %.0f %%) %s\n", "WaitFlag 500", cpuShare * 100,
              wall * 1000, kWaitCpuTarget * 100, cpuShare < kWaitCpuTarget ? "ok" : "MISSED");

  ClosePort(link);
  bool met = poll.ratio() <= kPollTarget && settings.ratio() <= kSettingsTarget && cpuShare < kWaitCpuTarget;
  return met ? 0 : 2;
}
