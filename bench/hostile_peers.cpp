// The program beside hostile peers on its relay port.
//
// The real kessor-usb, a process of its own under Xvfb in a scratch working
// folder, network access on and relay units greeted at 127.0.0.1. First 40
// silent peers connect to its relay port and stay; then one simulated relay
// unit with an instrument behind it (paced at 115200 baud) answers the
// greeting and must be identified, listed and polled beside them. The
// silent peers stay 20 s from their start, the unit's arrival included;
// then 40 peers connect, close and connect again in a loop for 20 s. The peers come from 127.0.0.2 to 127.0.0.11, four from
// each address, all on the loopback interface.
//
// Printed for each stretch: the relay instrument's poll cycle (between
// readings requests, as its simulator logs them) beside the time one poll's
// bytes take on the wire, the longest time the main window left the window
// manager's _NET_WM_PING unanswered (pinged 20 ms after each answer, in the
// first half of the stretch) and the program's CPU (/proc/PID/stat) as a
// share of one core (in the second half, pinged once a second, since
// answering pings costs more than the peers do). A last stretch without
// peers is the baseline. The wait while the program connects to the relay
// instrument is printed apart: it is the instrument's, not the peers'.
// Targets: the relay unit identified (its serial number sent) within 3 s of
// its connection, the window never unanswered for 100 ms, CPU under 5 % of
// one core. Exits 2 when one is missed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/child_process.h"
#include "bench/median.h"
#include "bench/window_ping.h"
#include "bench/wire_time.h"
#include "bench/xvfb_server.h"
#include "sim/frame_log.h"
#include "sim/greeting_listener.h"
#include "sim/net_port.h"
#include "sim/relay_unit.h"
#include "tests/support/hostile_peers.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kPeers = 40;
constexpr int kPeerAddresses = 10;  // 127.0.0.2 .. 127.0.0.11
constexpr auto kStretch = seconds(20);
constexpr auto kStartTimeout = seconds(20);
constexpr auto kPeersUp = seconds(5);
constexpr auto kSettle = seconds(3);
constexpr auto kConnectSettle = seconds(1);
constexpr milliseconds kPingPause{20};
constexpr milliseconds kQuietPingPause{1000};
constexpr double kWindowTargetMs = 100;
constexpr double kCpuTarget = 0.05;
constexpr double kIdentifyTargetMs = 3000;
constexpr auto kIdentifyGiveUp = seconds(15);

constexpr char kRelaySerial[] = "20000002";
constexpr char kInstrument[] = "#1";
// As the simulator logs them: a readings request, and the serial-number reply.
constexpr char kPollRequest[] = "#1 rx 27 0D";
constexpr char kSerialReply[] = "#1 tx 0C";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double LineMs(const std::string& line) { return std::strtod(line.c_str(), nullptr); }

// CPU seconds process `pid` has used (user and system), from /proc/PID/stat.
double CpuSecondsOf(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t end = stat.rfind(')');  // the name may hold spaces
  if (end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Field 3 (state) comes first; utime and stime are fields 14 and 15.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stoull(field);
    if (n == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::vector<std::string> PeerAddresses() {
  std::vector<std::string> addresses;
  for (int i = 0; i < kPeerAddresses; ++i) addresses.push_back("127.0.0." + std::to_string(2 + i));
  return addresses;
}

// Forty peers of `kind`, four from each address, back 100 ms after each close.
hostile::PeerOptions PeerOptionsOf(hostile::PeerKind kind, int count) {
  hostile::PeerOptions options;
  options.kind = kind;
  options.count = count;
  options.sources = PeerAddresses();
  options.pause = milliseconds(100);
  return options;
}

// The relay unit, and the greeting listener that wakes it once it exists.
class RelayRig {
 public:
  explicit RelayRig(std::uint16_t netPort) : netPort_(netPort), log_(std::make_shared<sim::FrameLog>()) {
    listener_ = std::make_unique<sim::GreetingListener>(netPort, "127.0.0.1", [this](const in_addr& tool) {
      std::lock_guard lock(mutex_);
      if (unit_) unit_->Greeted(tool);
    });
  }
  ~RelayRig() {
    listener_.reset();  // no greeting reaches a unit being destroyed
    std::lock_guard lock(mutex_);
    unit_.reset();
  }
  void Start() {
    sim::InstrumentConfig config;
    config.serial_number = kRelaySerial;
    std::lock_guard lock(mutex_);
    unit_ = std::make_unique<sim::RelayUnit>(
        config, sim::RelayOptions{.net_port = netPort_, .paced = true, .index = 1, .log = log_, .faults = {}});
  }
  bool WaitConnected(milliseconds timeout) {
    sim::RelayUnit* unit;
    {
      std::lock_guard lock(mutex_);  // not held while waiting: the greeting needs it
      unit = unit_.get();
    }
    return unit && unit->WaitConnections(1, timeout);
  }
  sim::FrameLog& Log() { return *log_; }

 private:
  const std::uint16_t netPort_;
  std::shared_ptr<sim::FrameLog> log_;
  std::mutex mutex_;
  std::unique_ptr<sim::RelayUnit> unit_;
  std::unique_ptr<sim::GreetingListener> listener_;
};

struct Stretch {
  std::string name;
  int count = 0;
  std::size_t polls = 0;
  double cycleMs = 0;      // median between readings requests
  double longestCycleMs = 0;
  double pollWireMs = 0;   // one request and its reply at 115200 baud
  double windowMs = 0;     // longest unanswered ping
  double cpuShare = 0;
  hostile::PeerCounters peers;
  std::vector<std::pair<double, double>> slowAnswers;  // s into the stretch the ping went out, ms to its answer
};

// Runs `kStretch` with 40 `kind` peers against the program and measures the
// whole of it; `meanwhile` runs once the peers are started.
Stretch Measure(hostile::PeerKind kind, int count, std::uint16_t relayPort, ChildProcess& program, WindowPing& ping,
                xcb_window_t window, RelayRig& relay, const std::function<void(hostile::HostilePeers&)>& meanwhile) {
  Stretch s;
  s.name = hostile::PeerKindName(kind);
  s.count = count;
  const std::size_t from = relay.Log().Count();
  ping.TakeLongestMs();
  ping.TakeSlow();
  const Clock::time_point start = Clock::now();
  hostile::HostilePeers peers(PeerOptionsOf(kind, count));
  peers.Target("127.0.0.1", relayPort);
  meanwhile(peers);
  // The window is watched for the first half of what is left, CPU counted
  // in the second with pings a second apart: answering a ping every 20 ms
  // costs the program more than the peers do.
  const Clock::time_point half = Clock::now() + (start + kStretch - Clock::now()) / 2;
  std::this_thread::sleep_until(half);
  s.windowMs = ping.TakeLongestMs();
  ping.Start(window, kQuietPingPause, milliseconds(static_cast<int>(kWindowTargetMs)));
  const double cpu = CpuSecondsOf(program.Pid());
  const Clock::time_point counted = Clock::now();
  std::this_thread::sleep_until(start + kStretch);
  s.cpuShare = (CpuSecondsOf(program.Pid()) - cpu) / std::chrono::duration<double>(Clock::now() - counted).count();
  s.windowMs = std::max(s.windowMs, ping.TakeLongestMs());
  ping.Start(window, kPingPause, milliseconds(static_cast<int>(kWindowTargetMs)));
  for (const WindowPing::SlowAnswer& slow : ping.TakeSlow())
    s.slowAnswers.push_back({std::chrono::duration<double>(slow.sent - start).count(), slow.ms});
  s.peers = peers.Counters();
  peers.Stop();

  const std::vector<std::string> lines = relay.Log().LinesFrom(from);
  std::vector<std::size_t> requests;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(kPollRequest) != std::string::npos) requests.push_back(i);
  s.polls = requests.size();
  std::vector<double> cycles;
  for (std::size_t i = 1; i < requests.size(); ++i) {
    cycles.push_back(LineMs(lines[requests[i]]) - LineMs(lines[requests[i - 1]]));
    s.longestCycleMs = std::max(s.longestCycleMs, cycles.back());
  }
  if (!cycles.empty()) s.cycleMs = MedianOf(cycles);
  if (requests.size() >= 2) {
    s.pollWireMs = WireMs(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(requests[0]),
                                                   lines.begin() + static_cast<std::ptrdiff_t>(requests[1])),
                          0);
  }
  return s;
}

// The baseline's CPU is printed beside each stretch's: what the peers add.
bool Report(const Stretch& s, double baselineCpu) {
  const bool windowOk = s.windowMs < kWindowTargetMs;
  const double added = s.cpuShare - baselineCpu;
  const bool cpuOk = s.cpuShare < kCpuTarget;
  if (s.count == 0) {
    std::printf("no peers, %lld s: the baseline, the relay instrument polled alone\n",
                static_cast<long long>(kStretch.count()));
  } else std::printf("%d %s peers, %lld s: %llu connects, %llu closed by the program, %llu connects failed\n", s.count,
              s.name.c_str(), static_cast<long long>(kStretch.count()),
              static_cast<unsigned long long>(s.peers.connects), static_cast<unsigned long long>(s.peers.closes_by_tool),
              static_cast<unsigned long long>(s.peers.failed_connects));
  if (s.polls >= 2) {
    std::printf("  %-12s %zu polls, cycle median %.1f ms, longest %.1f ms; one poll %.1f ms on the wire\n",
                "relay poll", s.polls, s.cycleMs, s.longestCycleMs, s.pollWireMs);
  } else {
    std::printf("  %-12s the relay instrument was not polled\n", "relay poll");
  }
  std::printf("  %-12s longest %.0f ms unanswered  (target < %.0f ms) %s\n", "window", s.windowMs, kWindowTargetMs,
              windowOk ? "ok" : "MISSED");
  for (const auto& [at, ms] : s.slowAnswers) std::printf("  %-12s %.0f ms to answer a ping sent at %.1f s\n", "", ms, at);
  std::printf("  %-12s %.2f %% of one core  (target < %.0f %%) %s", "cpu", s.cpuShare * 100, kCpuTarget * 100,
              cpuOk ? "ok" : "MISSED");
  if (s.count == 0) {
    std::printf("\n");
  } else {
    std::printf("; %+.2f %% against the baseline\n", added * 100);
  }
  std::fflush(stdout);
  return windowOk && cpuOk;
}

int Bench() {
  for (const std::string& address : PeerAddresses()) {
    if (!hostile::CanBindAddress(address)) {
      std::fprintf(stderr, "hostile_peers: this machine does not let a socket bind %s\n", address.c_str());
      return 1;
    }
  }
  std::optional<ChildProcess> xvfb;
  const std::optional<std::string> display = StartXvfb(xvfb, kStartTimeout);
  if (!display) {
    std::fprintf(stderr, "hostile_peers: Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", display->c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  WindowPing ping(*display);
  if (!ping.Connected()) {
    std::fprintf(stderr, "hostile_peers: cannot reach the X server at %s\n", display->c_str());
    return 1;
  }

  const std::uint16_t netPort = sim::FreeNetPort();
  const std::uint16_t relayPort = sim::ToolPort(netPort);
  std::ofstream("WifiSettings.txt", std::ios::binary)
      << "1110\r\nplant\r\n\r\n" << netPort << "\r\n127.0.0.1\r\n\r\n\r\n";
  RelayRig relay(netPort);

  ChildProcess program(KESSOR_USB_PATH, {});
  if (program.Pid() <= 0) {
    std::fprintf(stderr, "hostile_peers: cannot start %s\n", KESSOR_USB_PATH);
    return 1;
  }
  const std::optional<xcb_window_t> window = ping.WaitForWindow(program.Pid(), kStartTimeout);
  if (!window) {
    std::fprintf(stderr, "hostile_peers: no window of the program on %s\n", display->c_str());
    return 1;
  }
  ping.Start(*window, kPingPause, milliseconds(static_cast<int>(kWindowTargetMs)));

  std::printf("program pid %d on %s, relay instrument %s (%s) behind a unit at udp %u\n", program.Pid(),
              display->c_str(), kInstrument, kRelaySerial, unsigned{netPort});
  std::fflush(stdout);

  // The program's start is over (bench/startup measures it) before the
  // stretches begin.
  std::this_thread::sleep_for(kSettle);
  // The silent peers first, then the relay unit among them.
  std::optional<double> identifiedMs;
  double connectWindowMs = 0;
  bool greeted = false;
  const Stretch silent = Measure(hostile::PeerKind::kSilent, kPeers, relayPort, program, ping, *window, relay,
                                 [&](hostile::HostilePeers& peers) {
    if (!peers.WaitFor([](const hostile::PeerCounters& c) { return c.connects >= kPeers; }, kPeersUp))
      std::printf("only %llu of %d silent peers connected within %lld s\n",
                  static_cast<unsigned long long>(peers.Counters().connects), kPeers,
                  static_cast<long long>(kPeersUp.count()));
    relay.Start();
    greeted = relay.WaitConnected(kStartTimeout);
    if (!greeted) return;
    const Clock::time_point connected = Clock::now();
    if (relay.Log().WaitFor(kSerialReply, kIdentifyGiveUp)) identifiedMs = Ms(Clock::now() - connected);
    // The program then connects to the instrument and reads its settings on
    // the window's thread, as it does without any peer about: that wait is
    // the instrument's, told apart from the peers' stretch.
    if (relay.Log().WaitFor(kPollRequest, kIdentifyGiveUp)) {
      std::this_thread::sleep_for(kConnectSettle);  // the ping the connection held up comes back
      connectWindowMs = ping.TakeLongestMs();
      ping.TakeSlow();
    }
  });
  if (!greeted) {
    std::fprintf(stderr, "hostile_peers: the relay unit was never greeted\n");
    return 1;
  }
  const bool identifyOk = identifiedMs && *identifiedMs < kIdentifyTargetMs;
  if (identifiedMs) {
    std::printf("%-14s identified %.0f ms after its connection  (target < %.0f ms) %s\n", "relay unit",
                *identifiedMs, kIdentifyTargetMs, identifyOk ? "ok" : "MISSED");
  } else {
    std::printf("%-14s never asked for its serial number within %lld s  MISSED\n", "relay unit",
                static_cast<long long>(kIdentifyGiveUp.count()));
  }
  std::printf("%-14s the window waited at most %.0f ms while the program connected to its instrument\n", "",
              connectWindowMs);
  const Stretch reconnect =
      Measure(hostile::PeerKind::kReconnect, kPeers, relayPort, program, ping, *window, relay, [](hostile::HostilePeers&) {});
  // What the program costs with the relay instrument alone, to set the
  // figures above beside.
  const Stretch baseline =
      Measure(hostile::PeerKind::kSilent, 0, relayPort, program, ping, *window, relay, [](hostile::HostilePeers&) {});
  bool ok = Report(silent, baseline.cpuShare) && identifyOk;
  ok = Report(reconnect, baseline.cpuShare) && ok;
  ok = Report(baseline, baseline.cpuShare) && ok;
  ping.Stop();
  if (!program.Alive()) {
    std::printf("the program has ended  MISSED\n");
    ok = false;
  }
  return ok ? 0 : 2;
}

}  // namespace

int main() {
  char scratch[] = "/tmp/kessor-hostile-XXXXXX";
  if (!mkdtemp(scratch) || chdir(scratch) != 0) return 1;
  setenv("XDG_RUNTIME_DIR", scratch, 1);
  setenv("XDG_CONFIG_HOME", scratch, 1);
  const int status = Bench();
  std::filesystem::remove_all(scratch);
  return status;
}
