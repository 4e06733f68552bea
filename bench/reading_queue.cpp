// The service's reading queue against what a plant asks of it: 32
// instruments polled at 10 Hz, 320 readings a second, each a readings
// message of the usual size.
//
// appends      a minute of the plant's readings appended as fast as they
//              come, one transaction each: readings a second against 320,
//              and the bytes written per reading
// drain        the same minute taken out in batches of 100 as the
//              publishing thread would (Oldest, then Remove once
//              acknowledged): readings a second against 320, and how long
//              a queue full to its byte cap takes to empty while the polls
//              go on
// beside drain appends paced at 320 a second while a drain of a large
//              backlog runs flat out: the slowest append against the 100 ms
//              poll interval, so a drain never holds up a poll
// memory       the process's peak resident memory before and after queueing
//              the backlog: bounded by SQLite's page cache, not by the queue
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/median.h"
#include "cli/reading_queue.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr int kInstruments = 32;
constexpr double kNeededPerSecond = kInstruments * 10.0;
constexpr int kMinute = static_cast<int>(kNeededPerSecond) * 60;
constexpr int kBacklog = 200'000;
constexpr double kRateTarget = 10;           // times the needed rate
constexpr double kAppendTargetMs = 100;      // one poll interval
constexpr double kMemoryTargetMb = 32;       // growth while the backlog is queued
constexpr auto kBesideDrain = std::chrono::seconds(5);

double Seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }
double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A readings message as the service builds it.
std::string Message(int instrument, std::int64_t seq) {
  char text[256];
  std::snprintf(text, sizeof text,
                "{\"time\":\"2026-12-16T11:19:41.123Z\",\"status\":\"Batch\",\"target\":250.5,\"count\":123.4,"
                "\"rate\":12.5,\"total\":12345.6,\"serial\":\"%08d\",\"seq\":%lld}",
                10000000 + instrument, static_cast<long long>(seq));
  return text;
}

std::string Serial(int instrument) { return std::to_string(10000000 + instrument); }

bool Append(ReadingQueue& queue, int instrument) {
  std::string why;
  const auto seq = queue.Append(Serial(instrument), ReadingQueue::Clock::now(),
                                [instrument](std::int64_t n) { return Message(instrument, n); }, why);
  if (!seq) std::fprintf(stderr, "reading_queue: %s\n", why.c_str());
  return seq.has_value();
}

// One drain step: the 100 oldest, removed as if acknowledged. How many.
std::size_t DrainStep(ReadingQueue& queue) {
  std::string why;
  const auto batch = queue.Oldest(100, 0, why);
  if (!batch || batch->empty()) return 0;
  std::vector<std::int64_t> ids;
  for (const QueuedReading& r : *batch) ids.push_back(r.id);
  return queue.Remove(ids, why) ? ids.size() : 0;
}

// Bytes this process has written so far (the WAL and its checkpoints here).
double WrittenBytes() {
  std::ifstream io("/proc/self/io");
  std::string line;
  while (std::getline(io, line))
    if (line.rfind("wchar:", 0) == 0) return std::stod(line.substr(6));
  return 0;
}

// The process's peak resident memory, in MB.
double PeakMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return 0;
}

// The four measurements in `folder`; 0, 2 when a target is missed, 1 when
// the queue failed.
int Measure(const std::filesystem::path& folder) {
  std::string why;
  auto queue = ReadingQueue::Open(folder / "readings.sqlite", {}, why);
  if (!queue) {
    std::fprintf(stderr, "reading_queue: %s\n", why.c_str());
    return 1;
  }
  const double memoryBefore = PeakMb();

  const double writtenBefore = WrittenBytes();
  Steady::time_point start = Steady::now();
  for (int i = 0; i < kMinute; ++i)
    if (!Append(*queue, i % kInstruments)) return 1;
  const double appendRate = kMinute / Seconds(Steady::now() - start);
  const double writtenPerReading = (WrittenBytes() - writtenBefore) / kMinute;

  start = Steady::now();
  std::size_t drained = 0;
  while (std::size_t n = DrainStep(*queue)) drained += n;
  const double drainRate = static_cast<double>(drained) / Seconds(Steady::now() - start);

  for (int i = 0; i < kBacklog; ++i)
    if (!Append(*queue, i % kInstruments)) return 1;
  const double memoryAfter = PeakMb();
  const double backlogMb = static_cast<double>(queue->Size().bytes) / 1e6;

  // The polls at their pace, beside a drain that never waits.
  std::atomic<bool> polling{true};
  std::thread drain([&] {
    while (polling.load() && DrainStep(*queue) > 0) {
    }
  });
  std::vector<double> appendMs;
  bool appended = true;
  Steady::time_point next = Steady::now();
  const Steady::time_point end = next + kBesideDrain;
  const auto interval =
      std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(1 / kNeededPerSecond));
  for (int i = 0; appended && next < end; ++i, next += interval) {
    std::this_thread::sleep_until(next);
    const Steady::time_point before = Steady::now();
    appended = Append(*queue, i % kInstruments);
    appendMs.push_back(Ms(Steady::now() - before));
  }
  polling = false;
  drain.join();
  if (!appended) return 1;
  const double slowest = *std::max_element(appendMs.begin(), appendMs.end());

  // A queue full to 100 MB of these messages, emptied while the polls go on.
  const double fullQueue = 100e6 / static_cast<double>(Message(0, 1'000'000).size());
  const double catchUpS = drainRate > kNeededPerSecond ? fullQueue / (drainRate - kNeededPerSecond) : 0;

  const bool appendOk = appendRate / kNeededPerSecond >= kRateTarget;
  const bool drainOk = drainRate / kNeededPerSecond >= kRateTarget;
  const bool besideOk = slowest <= kAppendTargetMs;
  const bool memoryOk = memoryAfter - memoryBefore <= kMemoryTargetMb;
  std::printf("%-12s %.0f/s  ratio %.1f to the %.0f/s of %d instruments at 10 Hz  (target >= %.0f) %s\n", "appends",
              appendRate, appendRate / kNeededPerSecond, kNeededPerSecond, kInstruments, kRateTarget,
              appendOk ? "ok" : "MISSED");
  std::printf("%-12s %.1f kB written per reading (WAL and checkpoints): %.1f MB/s at the plant's rate\n", "",
              writtenPerReading / 1e3, writtenPerReading * kNeededPerSecond / 1e6);
  std::printf("%-12s %.0f/s  ratio %.1f  (target >= %.0f) %s\n", "drain", drainRate, drainRate / kNeededPerSecond,
              kRateTarget, drainOk ? "ok" : "MISSED");
  std::printf("%-12s a full 100 MB queue holds %.0f readings (%.0f min of the plant's) and empties in %.0f s "
              "beside the polls\n",
              "", fullQueue, fullQueue / kNeededPerSecond / 60, catchUpS);
  std::printf("%-12s %zu appends, median %.3f ms, slowest %.1f ms  (target <= %.0f ms) %s\n", "beside drain",
              appendMs.size(), MedianOf(appendMs), slowest, kAppendTargetMs, besideOk ? "ok" : "MISSED");
  std::printf("%-12s peak %.1f MB before, %.1f MB with %.0f MB queued  (growth target <= %.0f MB) %s\n", "memory",
              memoryBefore, memoryAfter, backlogMb, kMemoryTargetMb, memoryOk ? "ok" : "MISSED");
  return appendOk && drainOk && besideOk && memoryOk ? 0 : 2;
}

}  // namespace

int main() {
  char scratch[] = "/tmp/kessor-bench-XXXXXX";
  if (!mkdtemp(scratch)) return 1;
  const int status = Measure(scratch);
  std::filesystem::remove_all(scratch);
  return status;
}
