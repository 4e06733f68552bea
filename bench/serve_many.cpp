// The service in a plant: `kessor-cli serve --interval 100 --no-discovery`
// in a scratch working folder with 32 simulated instruments paced at 115200
// baud (one kessor-sim process): 16 on pseudo-terminals and 16 behind relay
// units, which WifiSettings.txt greets at 127.0.0.1 on a free port; a
// mosquitto broker of its own on a free loopback port, and the plant's
// subscriber counting each instrument's readings and their seq.
//
// The run:
//   warm-up   until readings of all 32 instruments came in, then 3 s
//   minute    60 s measured: the service's CPU, each instrument's readings,
//             the service's resident memory at its end
//   outage    the broker stopped (SIGTERM: it saves its sessions) for 30 s,
//             then started again on the same port with the same folder
//   drain     until every instrument's readings are whole again and the
//             newest is fresh (at most 120 s)
//   tail      10 s more; resident memory and CPU at the end; Ctrl+C
// about 2 min 10 s in all with a quick drain.
//
// Targets:
//   cpu       utime+stime of the service from /proc over the minute, and
//             over the whole run from its start (outage and drain
//             included): < 10 % of one core
//   poll      each instrument's poll cycle over the minute (60 s over its
//             readings in it) <= 1.15 x what one poll may take: the
//             interval, or the poll's wire time when that is longer
//   memory    VmRSS at the end of the minute and at the end of the run
//             within 1 MB
//   no loss   every instrument's seq from its first reading to its last,
//             each present (repeats after the reconnect are allowed)
//
// Wire time of one poll: the readings request (0x27 CR, 2 bytes) and the
// reading stream it asks for, each byte 10 bits at 115200 baud (86.8 us).
// The simulator starts its reply the moment the request's last byte is in
// (no turnaround of its own) and paces every byte, so a poll takes its
// bytes' time and no more: about 6.4 ms for the usual stream, far inside
// the 100 ms interval. It is measured here from the simulator's frame log:
// the bytes between one readings request of an instrument and its next.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_broker.h"
#include "bench/cli_process.h"
#include "bench/median.h"
#include "bench/paced_simulator.h"
#include "bench/reading_tally.h"
#include "bench/wire_time.h"
#include "sim/net_port.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kOnPorts = 16;
constexpr int kBehindRelays = 16;
constexpr std::size_t kInstruments = kOnPorts + kBehindRelays;
constexpr double kIntervalMs = 100;
constexpr double kCpuTarget = 0.10;
constexpr double kCycleTarget = 1.15;
constexpr long kMemoryTargetKb = 1024;

constexpr auto kStartTimeout = 10s;
constexpr auto kFoundTimeout = 30s;
constexpr auto kSettle = 3s;
constexpr auto kMinute = 60s;
constexpr auto kOutage = 30s;
constexpr auto kDrainTimeout = 120s;
constexpr auto kTail = 10s;
constexpr auto kEndTimeout = 15s;
// A reading this much younger than its arrival came straight from a poll,
// not from the queue.
constexpr double kFreshMs = 1000;
// The simulator's first serial number; the others follow in its order,
// pseudo-terminals first (#1 is 10000001).
constexpr long kFirstSerial = 10000001;
constexpr char kPrefix[] = "bench";
constexpr char kReadingsRequest[] = "27 0D";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void WriteWifiSettings(int netPort) {
  std::ofstream("WifiSettings.txt", std::ios::binary) << "1110\r\nbench\r\n\r\n"
                                                      << netPort << "\r\n127.0.0.1\r\n\r\n\r\n";
}

// The median wire time of one poll of each instrument, by its log number,
// from the frame log ("<ms> #<n> rx|tx <hex bytes>").
std::map<int, double> PollWireMs(const std::vector<std::string>& log) {
  std::map<int, std::vector<double>> polls;
  std::map<int, std::vector<std::string>> open;  // each instrument's lines since its last request
  for (const std::string& line : log) {
    std::istringstream in(line);
    std::string ms, number, direction;
    if (!(in >> ms >> number >> direction) || number.size() < 2 || number[0] != '#') continue;
    const int instrument = std::atoi(number.c_str() + 1);
    const bool request = direction == "rx" && line.ends_with(std::string(" rx ") + kReadingsRequest);
    std::vector<std::string>& lines = open[instrument];
    if (request) {
      if (!lines.empty()) polls[instrument].push_back(WireMs(lines, 0));
      lines.clear();
      lines.push_back(line);
    } else if (!lines.empty()) {
      lines.push_back(line);
    }
  }
  std::map<int, double> wire;
  for (const auto& [instrument, times] : polls) wire[instrument] = MedianOf(times);
  return wire;
}

struct Gaps {
  std::int64_t missing = 0;
  std::int64_t repeats = 0;
};

// Seq numbers absent between each instrument's first and last reading, and
// readings that came twice.
Gaps GapsOf(const std::vector<ReadingTally::Reading>& readings) {
  std::set<std::int64_t> seqs;
  for (const auto& r : readings) seqs.insert(r.seq);
  Gaps gaps;
  if (seqs.empty()) return gaps;
  gaps.missing = (*seqs.rbegin() - *seqs.begin() + 1) - static_cast<std::int64_t>(seqs.size());
  gaps.repeats = static_cast<std::int64_t>(readings.size() - seqs.size());
  return gaps;
}

// The backlog is delivered: every instrument whole, its newest arrival fresh.
bool CaughtUp(const std::map<std::string, std::vector<ReadingTally::Reading>>& all, Clock::time_point since) {
  if (all.size() < kInstruments) return false;
  for (const auto& [serial, readings] : all) {
    if (readings.empty() || readings.back().at < since || readings.back().ageMs > kFreshMs) return false;
    if (GapsOf(readings).missing != 0) return false;
  }
  return true;
}

bool PrintCpu(const char* what, double cpuS, double wallS) {
  const double share = cpuS / wallS;
  const bool ok = share < kCpuTarget;
  std::printf("%-10s %.2f %% of one core over %.0f s  (target < %.0f %%) %s\n", what, share * 100, wallS,
              kCpuTarget * 100, ok ? "ok" : "MISSED");
  return ok;
}

struct Run {
  double minuteCpuS = 0, minuteS = 0;
  double wholeCpuS = 0, wholeS = 0;
  long minuteRssKb = 0, endRssKb = 0;
  double drainS = 0;
  bool caughtUp = false;
  int exitStatus = -1;
  Clock::time_point minuteStart, minuteEnd, restart;
};

// Says why the run could not be measured.
int Failed(const char* why) {
  std::fprintf(stderr, "serve_many: %s\n", why);
  return 1;
}

int Measure(const PacedSimulator& simulator) {
  const int brokerPort = sim::FreeLoopbackPort();
  BenchBroker broker(std::filesystem::current_path().string(), brokerPort);
  if (!broker.Start(kStartTimeout)) return Failed("mosquitto did not start: install the mosquitto package");
  ReadingTally tally(brokerPort, kPrefix);
  if (!tally.WaitSubscribed(kStartTimeout)) return Failed("the subscriber could not subscribe");

  Run run;
  const std::string url = "mqtt://127.0.0.1:" + std::to_string(brokerPort) + "/" + kPrefix;
  CliProcess serve({"serve", "--mqtt", url, "--interval", std::to_string(static_cast<int>(kIntervalMs)),
                    "--no-discovery"});
  const Clock::time_point serveStart = Clock::now();
  if (!tally.WaitSerials(kInstruments, kFoundTimeout)) return Failed("readings of all 32 instruments never came in");
  std::this_thread::sleep_for(kSettle);

  const double cpuStart = serve.CpuSeconds();
  run.minuteStart = Clock::now();
  std::this_thread::sleep_until(run.minuteStart + kMinute);
  run.minuteEnd = Clock::now();
  run.minuteCpuS = serve.CpuSeconds() - cpuStart;
  run.minuteS = Seconds(run.minuteEnd - run.minuteStart);
  run.minuteRssKb = serve.ResidentKb();

  broker.Stop();
  std::this_thread::sleep_for(kOutage);
  if (!broker.Start(kStartTimeout)) return Failed("mosquitto did not start again");
  run.restart = Clock::now();
  while (!(run.caughtUp = CaughtUp(tally.Readings(), run.restart)) && Clock::now() - run.restart < kDrainTimeout)
    std::this_thread::sleep_for(500ms);
  run.drainS = Seconds(Clock::now() - run.restart);

  std::this_thread::sleep_for(kTail);
  run.endRssKb = serve.ResidentKb();
  run.wholeCpuS = serve.CpuSeconds();
  run.wholeS = Seconds(Clock::now() - serveStart);
  serve.Interrupt();
  run.exitStatus = serve.Finish(kEndTimeout);
  // The last acknowledged readings reach the subscriber.
  std::this_thread::sleep_for(1s);

  // The figures.
  const auto readings = tally.Readings();
  const std::map<int, double> wire = PollWireMs(simulator.Log());
  bool ok = run.exitStatus == 0 && readings.size() == kInstruments && tally.Malformed() == 0;
  if (run.exitStatus != 0) std::printf("serve ended with status %d on Ctrl+C, not 0\n", run.exitStatus);
  if (readings.size() != kInstruments) std::printf("readings of %zu instruments, not %zu\n", readings.size(), kInstruments);
  if (tally.Malformed() != 0) std::printf("%d messages on readings topics were not readings\n", tally.Malformed());

  ok = PrintCpu("cpu minute", run.minuteCpuS, run.minuteS) && ok;
  ok = PrintCpu("cpu run", run.wholeCpuS, run.wholeS) && ok;

  // Poll cycles, the worst of each kind of connection.
  struct Worst {
    double ratio = 0, cycleMs = 0, wireMs = 0;
    std::string serial;
  } worst[2];
  std::vector<double> cycles[2];
  for (const auto& [serial, list] : readings) {
    const long number = std::atol(serial.c_str()) - kFirstSerial + 1;
    const auto w = wire.find(static_cast<int>(number));
    if (w == wire.end()) {
      std::printf("poll       %s: no poll of it in the simulator's log\n", serial.c_str());
      ok = false;
      continue;
    }
    const auto taken = std::count_if(list.begin(), list.end(), [&](const ReadingTally::Reading& r) {
      return r.at >= run.minuteStart && r.at < run.minuteEnd;
    });
    const double cycleMs = taken > 0 ? run.minuteS * 1000 / static_cast<double>(taken) : 1e9;
    const double ratio = cycleMs / std::max(kIntervalMs, w->second);
    const int kind = number > kOnPorts ? 1 : 0;
    cycles[kind].push_back(cycleMs);
    if (ratio >= worst[kind].ratio) worst[kind] = {ratio, cycleMs, w->second, serial};
  }
  for (int k = 0; k < 2; ++k) {
    const bool kindOk = !worst[k].serial.empty() && worst[k].ratio <= kCycleTarget;
    std::printf("poll %-5s median %.1f ms, worst %.1f ms (%s), wire %.2f ms, interval %.0f ms  ratio %.3f  "
                "(target <= %.2f) %s\n",
                k == 0 ? "usb" : "relay", MedianOf(cycles[k]), worst[k].cycleMs, worst[k].serial.c_str(),
                worst[k].wireMs, kIntervalMs, worst[k].ratio, kCycleTarget, kindOk ? "ok" : "MISSED");
    ok = ok && kindOk;
  }

  const long growthKb = run.endRssKb - run.minuteRssKb;
  const bool memoryOk = run.minuteRssKb > 0 && run.endRssKb > 0 && std::labs(growthKb) <= kMemoryTargetKb;
  std::printf("memory     VmRSS %.1f MB after the minute, %.1f MB at the end: %+ld kB  (target within %ld kB) %s\n",
              run.minuteRssKb / 1024.0, run.endRssKb / 1024.0, growthKb, kMemoryTargetKb, memoryOk ? "ok" : "MISSED");
  ok = ok && memoryOk;

  // The outage: nothing lost, what the queue held delivered.
  std::int64_t missing = 0, repeats = 0, total = 0, queued = 0;
  double oldestS = 0;
  std::string worstSerial;
  for (const auto& [serial, list] : readings) {
    const Gaps gaps = GapsOf(list);
    if (gaps.missing > missing) worstSerial = serial;
    missing += gaps.missing;
    repeats += gaps.repeats;
    total += static_cast<std::int64_t>(list.size());
    for (const auto& r : list) {
      if (r.at < run.restart || r.ageMs < kFreshMs) continue;
      ++queued;
      oldestS = std::max(oldestS, r.ageMs / 1000);
    }
  }
  std::printf("outage     %.0f s; %lld readings came from the queue afterwards, the oldest %.0f s old; "
              "whole again %.1f s after the broker's return%s\n",
              Seconds(kOutage), static_cast<long long>(queued), oldestS, run.drainS,
              run.caughtUp ? "" : " (never within the time allowed)");
  const bool lossOk = missing == 0 && run.caughtUp;
  std::printf("no loss    %lld readings, %lld seq missing%s%s, %lld repeats  (target 0 missing) %s\n",
              static_cast<long long>(total), static_cast<long long>(missing),
              worstSerial.empty() ? "" : ", most of ", worstSerial.c_str(), static_cast<long long>(repeats),
              lossOk ? "ok" : "MISSED");
  for (const std::string& report : tally.Dropped()) std::printf("dropped    %s\n", report.c_str());
  ok = ok && lossOk && tally.Dropped().empty();
  return ok ? 0 : 2;
}

}  // namespace

int main() {
  const int netPort = sim::FreeNetPort();
  PacedSimulator simulator({"--count", std::to_string(kOnPorts), "--relay", std::to_string(kBehindRelays),
                            "--net-port", std::to_string(netPort)},
                           [netPort] { WriteWifiSettings(netPort); });
  return Measure(simulator);
}
