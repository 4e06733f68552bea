// The program over a long run: `soak MINUTES` (at least 2).
//
// The real kessor-usb, a process of its own in a scratch working folder with
// network access on, polls a simulated USB instrument (paced at 115200 baud)
// on its Run page while a simulated relay unit on loopback keeps a second
// instrument connected. Every 2-5 s, chosen by a seeded random generator
// (the seed is printed; `soak MINUTES SEED` repeats a run), one fault:
//   no reply    the instrument ignores the polls for a while
//   garbage     a garbled reading record for a while, or junk bytes ahead of a reply
//   refusal     the polls are turned away: the reply leads with a wrong byte
//   stall       reading streams fall silent part-way for a while
//   hang-up     the port closes in the middle of a stream; the instrument
//               comes back on its registration after a while
//   unplug      the instrument stops (its registration goes) and comes back
//   relay drop  the relay unit's connection ends; a new unit waits for the
//               program's next greeting and calls back
// A fault is survived when, once it is over, the program polls the
// instrument again within 15 s (a relay unit is also called back by then)
// and the process is alive. A dropped relay unit whose instrument the Run
// page polls is not polled again by the Run page alone: that page leaves
// failed and new units to the Connection page. There the soak does what the
// operator does when the readings stop: once the unit has called back, the
// instrument list on the Connection page (the page searches again), that
// instrument in it, and Connect; the fault is survived when that instrument
// is polled again within 15 s.
//
// Whether the window answers is asked from outside: the program runs under
// Xvfb (the xcb platform, as on a desktop) and this program sends its main
// window the window manager's _NET_WM_PING; Qt answers on the GUI thread,
// where the window's input and painting are handled, so the round trip is
// how long a person's click would have waited. Offscreen, nothing outside
// can reach that thread: gaps between polls seen by the simulator show only
// that the poll timer ran, not that input would have been taken. The poll
// gaps beyond the 100 ms interval, outside faults and their recovery, are
// printed beside as a second view.
//
// Printed each minute and at the end: polls done (readings requests the
// simulator answered), faults injected and survived, the longest time the
// window did not answer, resident memory (VmRSS) after the first minute
// and now; and each answer slower than 750 ms with the fault in hand then.
// Targets: no window stall over 1 s, growth under 1 MB, every fault
// survived; exits 2 when one is missed.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/child_process.h"
#include "bench/soak_rig.h"
#include "bench/window_ping.h"
#include "bench/xvfb_server.h"
#include "sim/net_port.h"
#include "resources/dialog_templates.h"
#include "resources/ids/connection_page_ids.h"
#include "tests/e2e/layout.h"
#include "tests/e2e/operator_steps.h"
#include "tests/e2e/x_display.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr double kStallTargetMs = 1000;
constexpr double kGrowthTargetKb = 1024;
constexpr auto kWarmUp = std::chrono::minutes(1);
constexpr auto kRecoveryBound = seconds(15);
constexpr auto kStartTimeout = seconds(20);
constexpr milliseconds kPingPause{50};
constexpr milliseconds kSlowAnswer{750};
constexpr int kFaultGapMinMs = 2000, kFaultGapMaxMs = 5000;
constexpr int kPollIntervalMs = 100;

// A readings request as the simulator logs it, from whichever instrument
// the Run page polls: "<ms> #<n> rx 27 0D".
constexpr char kPollRequest[] = " rx 27 0D";
std::string PollRequestTo(const std::string& instrument) { return instrument + kPollRequest; }

double LineMs(const std::string& line) { return std::strtod(line.c_str(), nullptr); }
std::string InstrumentOf(const std::string& line) {
  const std::size_t from = line.find(' ') + 1;
  return line.substr(from, line.find(' ', from) - from);
}

// Reads the frame log as it grows: answered polls, the instrument polled
// last, and the gaps between polls outside the stretches a fault and its
// recovery take.
class PollCounter {
 public:
  explicit PollCounter(sim::FrameLog& log) : log_(log) {}

  void Scan() {
    for (const std::string& line : log_.LinesFrom(next_)) {
      const std::size_t index = next_++;
      if (line.find(kPollRequest) != std::string::npos) {
        asked_ = InstrumentOf(line);
        const double at = LineMs(line);
        if (index >= quietUntil_) {
          if (lastRequestMs_) longestGapMs_ = std::max(longestGapMs_, at - *lastRequestMs_);
          lastRequestMs_ = at;
        }
      } else if (!asked_.empty() && line.find(asked_ + " tx ") != std::string::npos) {
        polled_ = asked_;
        asked_.clear();
        ++polls_;
      }
    }
  }
  // Lines before `index` belong to a fault: no gap is measured across them.
  void QuietUntil(std::size_t index) {
    quietUntil_ = index;
    Scan();
    lastRequestMs_.reset();
  }
  std::size_t Polls() const { return polls_; }
  const std::string& Polled() const { return polled_; }
  double LongestGapMs() const { return longestGapMs_; }

 private:
  sim::FrameLog& log_;
  std::size_t next_ = 0;
  std::size_t quietUntil_ = 0;
  std::string asked_;   // the instrument whose request awaits its reply
  std::string polled_;  // the instrument that answered the last poll
  std::size_t polls_ = 0;
  std::optional<double> lastRequestMs_;
  double longestGapMs_ = 0;
};

// A fault, from its start to the end of the program's recovery, in seconds
// of the run.
struct FaultSpan {
  double from, to;
  const char* name;
};
const char* FaultAt(const std::vector<FaultSpan>& spans, double at) {
  for (const FaultSpan& span : spans)
    if (at >= span.from && at <= span.to) return span.name;
  return "between faults";
}

// What the operator does when a dropped relay unit's readings stop: opens
// the instrument list on the Connection page (the page searches again),
// picks the instrument behind the relay unit, which is listed after the USB
// one, and connects. True when every step was taken.
bool TakeBackThroughConnectionPage(XDisplay& x, Layout& layout, xcb_window_t window, int pid) {
  const QString id = QString::number(window);
  return OpenInstrumentList(x, layout, id, pid, static_cast<int>(kRecoveryBound.count() * 1000)) &&
         x.Keys({"End", "Return"}) && x.Click(id, layout.OnPageCentre(kConnectionPage, kConnectButton));
}

struct Tally {
  int injected = 0;
  int survived = 0;
  double longestRecoveryMs = 0;
  std::map<std::string, std::pair<int, int>> byKind;  // injected, survived
};

int Soak(int minutes, unsigned seed, const std::filesystem::path& scratch) {
  std::optional<ChildProcess> xvfb;
  const std::optional<std::string> display = StartXvfb(xvfb, kStartTimeout);
  if (!display) {
    std::fprintf(stderr, "soak: Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", display->c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // The operator's side: where the tabs lie, measured with the program's own
  // dialog framework on the same X server, and xdotool's clicks.
  int argc = 1;
  char name[] = "soak";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  Layout layout;
  XDisplay x;
  WindowPing ping(*display);
  if (!ping.Connected()) {
    std::fprintf(stderr, "soak: cannot reach the X server at %s\n", display->c_str());
    return 1;
  }

  const std::uint16_t netPort = sim::FreeNetPort();
  std::ofstream("WifiSettings.txt", std::ios::binary)
      << "1110\r\nplant\r\n\r\n" << netPort << "\r\n127.0.0.1\r\n\r\n\r\n";
  SoakRig rig(scratch / "kessor-usb/ports", netPort);
  PollCounter counter(rig.Log());

  ChildProcess program(KESSOR_USB_PATH, {});
  if (program.Pid() <= 0) {
    std::fprintf(stderr, "soak: cannot start %s\n", KESSOR_USB_PATH);
    return 1;
  }
  if (!rig.Log().WaitFor(kPollRequest, kStartTimeout)) {
    std::fprintf(stderr, "soak: the Run page never polled\n");
    return 1;
  }
  const std::optional<xcb_window_t> window = ping.WaitForWindow(program.Pid(), kStartTimeout);
  if (!window) {
    std::fprintf(stderr, "soak: no window of the program on %s\n", display->c_str());
    return 1;
  }
  ping.Start(*window, kPingPause, kSlowAnswer);
  rig.StartRelay();
  if (!rig.WaitRelayConnected(kRecoveryBound)) {
    std::fprintf(stderr, "soak: the relay unit was never greeted\n");
    return 1;
  }

  std::printf("soak: %d min, seed %u, display %s, program pid %d\n", minutes, seed, display->c_str(), program.Pid());
  std::fflush(stdout);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> faultGap(kFaultGapMinMs, kFaultGapMaxMs);
  std::uniform_int_distribution<int> faultKind(0, kFaultKinds - 1);

  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::minutes(minutes);
  Clock::time_point nextMinute = start + std::chrono::minutes(1);
  int minute = 0;
  long startKb = 0;
  double longestStallMs = 0;
  Tally tally;
  std::vector<FaultSpan> spans;
  auto secondsIn = [&](Clock::time_point t) { return std::chrono::duration<double>(t - start).count(); };
  bool alive = true;

  // The window's longest wait since the last call; slow answers are printed.
  auto takeWindow = [&] {
    const double ms = ping.TakeLongestMs();
    longestStallMs = std::max(longestStallMs, ms);
    for (const WindowPing::SlowAnswer& slow : ping.TakeSlow())
      std::printf("  %7.1f s  window answered after %.0f ms (%s)\n", secondsIn(slow.sent), slow.ms,
                  FaultAt(spans, secondsIn(slow.sent)));
    return ms;
  };
  auto progress = [&] {
    counter.Scan();
    const double minuteStallMs = takeWindow();
    const long kb = program.ResidentKb();
    if (minute == 1) startKb = kb;
    std::printf("min %3d  polls %zu  faults %d survived %d  window unanswered %.0f ms (longest %.0f)  rss %ld kB\n",
                minute, counter.Polls(), tally.injected, tally.survived, minuteStallMs, longestStallMs, kb);
    std::fflush(stdout);
  };

  while (alive && Clock::now() < end) {
    const Clock::time_point nextFault = Clock::now() + milliseconds(faultGap(random));
    while (Clock::now() < std::min(nextFault, end)) {
      std::this_thread::sleep_until(std::min({nextFault, nextMinute, end}));
      if (Clock::now() >= nextMinute) {
        ++minute;
        nextMinute += std::chrono::minutes(1);
        progress();
      }
    }
    if (Clock::now() >= end) break;

    const auto kind = static_cast<FaultKind>(faultKind(random));
    counter.Scan();
    const double at = secondsIn(Clock::now());
    std::string detail;
    const bool relayPolled = counter.Polled() == kRelayInstrument;
    rig.Inject(kind, relayPolled, random, [&](const std::string& what) { detail = what; });
    const std::size_t clearedAt = rig.Log().Count();
    const Clock::time_point cleared = Clock::now();
    bool survived;
    if (kind == FaultKind::kRelayDrop && relayPolled) {
      survived = rig.WaitRelayConnected(kRecoveryBound) &&
                 TakeBackThroughConnectionPage(x, layout, *window, program.Pid()) &&
                 rig.Log().WaitFor(PollRequestTo(kRelayInstrument), kRecoveryBound, clearedAt);
      detail += ", taken back through the Connection page";
    } else {
      survived = rig.Log().WaitFor(kPollRequest, kRecoveryBound, clearedAt);
      if (kind == FaultKind::kRelayDrop) survived = rig.WaitRelayConnected(kRecoveryBound) && survived;
    }
    const double recoveryMs = std::chrono::duration<double, std::milli>(Clock::now() - cleared).count();
    spans.push_back({at, secondsIn(Clock::now()), FaultName(kind)});
    alive = program.Alive();
    survived = survived && alive;
    counter.QuietUntil(rig.Log().Count());

    ++tally.injected;
    auto& [kindInjected, kindSurvived] = tally.byKind[FaultName(kind)];
    ++kindInjected;
    if (survived) {
      ++tally.survived;
      ++kindSurvived;
      tally.longestRecoveryMs = std::max(tally.longestRecoveryMs, recoveryMs);
    } else {
      std::printf("  %7.1f s  %-10s %s%s: NOT survived (%s)\n", at, FaultName(kind), detail.c_str(),
                  relayPolled ? " (behind the relay unit)" : "",
                  alive ? "no poll since" : "the program has ended");
      std::fflush(stdout);
    }
  }

  counter.Scan();
  takeWindow();
  const long endKb = program.ResidentKb();
  ping.Stop();

  const bool stallOk = longestStallMs <= kStallTargetMs;
  const bool growthOk = alive && startKb > 0 && endKb - startKb < kGrowthTargetKb;
  const bool faultsOk = alive && tally.survived == tally.injected;
  std::printf("\nsoak %d min, seed %u\n", minutes, seed);
  std::printf("%-16s %zu  (every %d ms when healthy)\n", "polls done", counter.Polls(), kPollIntervalMs);
  for (const auto& [name, counts] : tally.byKind)
    std::printf("  %-14s %d injected, %d survived\n", name.c_str(), counts.first, counts.second);
  std::printf("%-16s %d injected, %d survived, longest recovery %.0f ms  (target every one) %s\n", "faults",
              tally.injected, tally.survived, tally.longestRecoveryMs, faultsOk ? "ok" : "MISSED");
  std::printf("%-16s longest %.0f ms without an answer, %llu pings  (target <= %.0f ms) %s\n", "window",
              longestStallMs, static_cast<unsigned long long>(ping.Answers()), kStallTargetMs,
              stallOk ? "ok" : "MISSED");
  std::printf("%-16s longest %.0f ms between polls outside faults (interval %d ms)\n", "poll gaps",
              counter.LongestGapMs(), kPollIntervalMs);
  std::printf("%-16s %ld kB after %lld min, %ld kB at the end: %+ld kB  (target < %.0f kB) %s\n", "resident",
              startKb, static_cast<long long>(std::chrono::duration_cast<std::chrono::minutes>(kWarmUp).count()),
              endKb, endKb - startKb, kGrowthTargetKb, growthOk ? "ok" : "MISSED");
  std::fflush(stdout);
  return stallOk && growthOk && faultsOk ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 0;
  if (minutes < 2) {
    std::fprintf(stderr, "usage: soak MINUTES [SEED]   (MINUTES >= 2: the first is warm-up)\n");
    return 1;
  }
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : std::random_device{}();

  char scratch[] = "/tmp/kessor-soak-XXXXXX";
  if (!mkdtemp(scratch) || chdir(scratch) != 0) return 1;
  setenv("XDG_RUNTIME_DIR", scratch, 1);
  setenv("XDG_CONFIG_HOME", scratch, 1);
  const int status = Soak(minutes, seed, scratch);
  std::filesystem::remove_all(scratch);
  return status;
}
