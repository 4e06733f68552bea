// kessor-cli at work: the real program in a scratch working folder against a
// simulated instrument paced at 115200 baud (on a pseudo-terminal served by
// this process, registered in the scratch runtime folder).
//
// `watch --interval 100` for 10 s: the CPU kessor-cli used (user and system,
// from /proc just before Ctrl+C) as a share of one core, and its poll cycle
// against the time the poll's bytes take on the wire. `backup` of every
// parameter: its settings read against the wire time of that conversation.
//
// Measuring from outside the program: the simulator's frame log has whole
// milliseconds, coarse beside a 6.4 ms poll, and polls do not run back to
// back (the shortest interval kessor-cli takes is longer than a poll). So a
// poll is timed from the moment the simulator takes in the readings request
// (this process waits on the log, so the time is exact to the wake-up), less
// the request's own wire time, to the moment its CSV line comes in on the
// pipe: everything the program does for a poll, the printing included.
//
// The settings read is a conversation (kessor-cli acknowledges each record),
// so the program's turnarounds all fall between the simulator's first and
// last log line of it: from the request's arrival, less its wire time, to the
// end record's departure. Tens of milliseconds long, whole milliseconds do.
// The whole backup run (start-up, port scan, file write) is printed beside,
// and the time beyond the wire split between the two sides: before each
// frame the simulator takes in, kessor-cli's turn; before each reply part it
// sends, the simulator's own.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/cli_process.h"
#include "bench/median.h"
#include "bench/wire_time.h"
#include "sim/frame_log.h"
#include "sim/pty_instrument.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kCpuTarget = 0.02;
constexpr double kCycleTarget = 1.10;
constexpr double kBackupTarget = 1.3;
constexpr auto kWatched = std::chrono::seconds(10);
constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kEndTimeout = std::chrono::seconds(10);
constexpr int kBackupRounds = 5;

// Frames as the simulator logs them.
constexpr char kReadingsRequest[] = "rx 27 0D";
constexpr char kSettingsRequest[] = "rx 20 50 0D";
// The settings stream's end record: 0x14 and 'm' or 'P'.
constexpr char kEndRecordM[] = "tx 14 6D";
constexpr char kEndRecordP[] = "tx 14 50";

// Says why a measurement could not be made; nothing to return.
std::nullopt_t Failed(const char* why) {
  std::fprintf(stderr, "cli_watch: %s\n", why);
  return std::nullopt;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The log's time of a line, in milliseconds.
double LineMs(const std::string& line) { return std::strtod(line.c_str(), nullptr); }

double WireOf(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  return WireMs(std::vector<std::string>(lines.begin() + from, lines.begin() + to), 0);
}

std::optional<std::size_t> Find(const std::vector<std::string>& lines, std::size_t from, const char* text) {
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos) return i;
  return std::nullopt;
}

// Notes the time each readings request reaches the simulator, waiting on
// its log.
class RequestArrivals {
 public:
  explicit RequestArrivals(const sim::FrameLog& log) : log_(log), thread_([this] { Run(); }) {}
  ~RequestArrivals() { Stop(); }

  // The times so far; the watching stops.
  const std::vector<Clock::time_point>& Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return times_;
  }

 private:
  void Run() {
    constexpr auto kRecheck = std::chrono::milliseconds(200);
    std::size_t from = log_.Count();
    while (!stop_) {
      if (!log_.WaitFor(kReadingsRequest, kRecheck, from)) continue;
      times_.push_back(Clock::now());
      from = log_.Count();
    }
  }

  const sim::FrameLog& log_;
  std::atomic<bool> stop_ = false;
  std::vector<Clock::time_point> times_;
  std::thread thread_;
};

struct WatchFigures {
  double cpuShare = 0;
  double wallS = 0;
  std::size_t polls = 0;
  double cycleMs = 0;
  double pollWireMs = 0;
};

std::optional<WatchFigures> Watch(sim::FrameLog& log) {
  RequestArrivals arrivals(log);
  std::size_t from = log.Count();
  CliProcess cli({"watch", "--interval", "100"});
  // The header, then the first reading: connected and polling.
  if (!cli.ReadLine(kStartTimeout) || !cli.ReadLine(kStartTimeout)) return Failed("watch printed no reading");
  const double cpuStart = cli.CpuSeconds();
  const Clock::time_point wallStart = Clock::now();
  const Clock::time_point until = wallStart + kWatched;
  std::vector<Clock::time_point> lineTimes;
  for (Clock::time_point now = wallStart; now < until; now = Clock::now()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
    if (auto line = cli.ReadLine(left)) lineTimes.push_back(line->at);
  }
  WatchFigures figures;
  figures.cpuShare = cli.CpuSeconds() - cpuStart;
  figures.wallS = std::chrono::duration<double>(Clock::now() - wallStart).count();
  figures.cpuShare /= figures.wallS;
  cli.Interrupt();
  if (cli.Finish(kEndTimeout) != 0) return Failed("watch did not end cleanly on Ctrl+C");
  const std::vector<Clock::time_point>& requests = arrivals.Stop();

  // Every poll carries the same bytes: one request and its stream.
  const std::vector<std::string> lines = log.Lines();
  auto first = Find(lines, from, kReadingsRequest);
  auto second = first ? Find(lines, *first + 1, kReadingsRequest) : std::nullopt;
  if (!second) return Failed("the simulator never saw two readings requests");
  figures.pollWireMs = WireOf(lines, *first, *second);
  const double requestWireMs = WireOf(lines, *first, *first + 1);

  // Each line against the last request that came before it.
  std::vector<double> cycles;
  for (Clock::time_point line : lineTimes) {
    std::optional<Clock::time_point> request;
    for (Clock::time_point r : requests)
      if (r <= line) request = r;
    if (request) cycles.push_back(Ms(line - *request) + requestWireMs);
  }
  if (cycles.empty()) return Failed("no reading came after a request");
  figures.polls = cycles.size();
  figures.cycleMs = MedianOf(cycles);
  return figures;
}

struct BackupFigures {
  double readRatio = 0;
  double wholeRatio = 0;
  double wireMs = 0;
  double cliTurnsMs = 0;
  double simulatorTurnsMs = 0;
};

// The time between the log lines [from, to] beyond each line's own wire
// time: {kessor-cli's share, the simulator's share}.
std::pair<double, double> Turnarounds(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  double cli = 0, simulator = 0;
  for (std::size_t i = from + 1; i <= to; ++i) {
    double gap = LineMs(lines[i]) - LineMs(lines[i - 1]) - WireOf(lines, i, i + 1);
    (lines[i].find(" rx ") != std::string::npos ? cli : simulator) += gap;
  }
  return {cli, simulator};
}

std::optional<BackupFigures> Backup(sim::FrameLog& log) {
  std::vector<double> reads, wholes, wires, cliTurns, simulatorTurns;
  for (int round = 0; round < kBackupRounds; ++round) {
    std::size_t from = log.Count();
    CliProcess cli({"backup", "-o", "backup.txt"});
    if (cli.Finish(kEndTimeout) != 0) return Failed("backup failed");
    // The simulator logs a frame once its last byte has gone out.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<std::string> lines = log.Lines();
    auto start = Find(lines, from, kSettingsRequest);
    if (!start) return Failed("the simulator never saw the settings request");
    auto end = Find(lines, *start, kEndRecordM);
    if (!end) end = Find(lines, *start, kEndRecordP);
    if (!end) return Failed("the settings stream never reached its end record");
    const double wireMs = WireOf(lines, *start, *end + 1);
    const double readMs = LineMs(lines[*end]) - LineMs(lines[*start]) + WireOf(lines, *start, *start + 1);
    reads.push_back(readMs / wireMs);
    wholes.push_back(cli.WholeMs() / wireMs);
    wires.push_back(wireMs);
    auto [cliMs, simulatorMs] = Turnarounds(lines, *start, *end);
    cliTurns.push_back(cliMs);
    simulatorTurns.push_back(simulatorMs);
  }
  return BackupFigures{MedianOf(reads), MedianOf(wholes), MedianOf(wires), MedianOf(cliTurns),
                       MedianOf(simulatorTurns)};
}

}  // namespace

int main() {
  char scratch[] = "/tmp/kessor-bench-XXXXXX";
  if (!mkdtemp(scratch) || chdir(scratch) != 0) return 1;
  setenv("XDG_RUNTIME_DIR", scratch, 1);
  setenv("XDG_CONFIG_HOME", scratch, 1);
  int status = 1;
  {
    auto log = std::make_shared<sim::FrameLog>();
    sim::PtyInstrument instrument({}, {.paced = true,
                                       .ports_dir = std::filesystem::path(scratch) / "kessor-usb/ports",
                                       .log = log});
    std::optional<WatchFigures> watch = Watch(*log);
    std::optional<BackupFigures> backup = watch ? Backup(*log) : std::nullopt;
    if (watch && backup) {
      bool cpuOk = watch->cpuShare < kCpuTarget;
      double cycleRatio = watch->cycleMs / watch->pollWireMs;
      bool cycleOk = cycleRatio <= kCycleTarget;
      bool backupOk = backup->readRatio <= kBackupTarget;
      std::printf("%-14s cpu %.2f %% of %.0f ms wall  (target < %.0f %%) %s\n", "watch", watch->cpuShare * 100,
                  watch->wallS * 1000, kCpuTarget * 100, cpuOk ? "ok" : "MISSED");
      std::printf("%-14s %zu polls, median %.2f ms, wire %.2f ms  ratio %.3f  (target <= %.2f) %s\n", "poll cycle",
                  watch->polls, watch->cycleMs, watch->pollWireMs, cycleRatio, kCycleTarget,
                  cycleOk ? "ok" : "MISSED");
      std::printf("%-14s wire %.1f ms  ratio %.3f to wire  (target <= %.2f) %s  whole run %.3f\n", "backup read",
                  backup->wireMs, backup->readRatio, kBackupTarget, backupOk ? "ok" : "MISSED", backup->wholeRatio);
      std::printf("%-14s beyond the wire: kessor-cli's turns %.1f ms, the simulator's %.1f ms\n", "",
                  backup->cliTurnsMs, backup->simulatorTurnsMs);
      status = cpuOk && cycleOk && backupOk ? 0 : 2;
    }
  }
  std::filesystem::remove_all(scratch);
  return status;
}
