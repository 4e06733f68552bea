// From exec of kessor-usb to the first live reading on the Run page, with
// one paced simulated instrument and an empty working folder. Seen from
// outside through the simulator's frame log: the reading is on the page
// once the end record of the first readings reply has gone out (the page
// reads the reply's fixed-size records and writes the fields at once).
// Prints the median of several runs, split into the phases the log shows.
// Target: < 250 ms.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/frame_log_watch.h"
#include "bench/median.h"
#include "bench/paced_simulator.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 11;
constexpr double kTargetMs = 250.0;
constexpr auto kGiveUp = std::chrono::seconds(10);
constexpr int kReadingsRequest = 0x27;
constexpr int kEndLead = 'm';
constexpr std::size_t kRecordBytes = 12;

// A frame log line: "<ms> #n rx|tx AA BB ...".
struct Frame {
  bool received = false;  // by the instrument
  std::vector<int> bytes;
};

Frame Parse(const std::string& line) {
  std::istringstream in(line);
  std::string ms, instrument, direction, hex;
  in >> ms >> instrument >> direction;
  Frame frame{direction == "rx", {}};
  while (in >> hex) frame.bytes.push_back(std::stoi(hex, nullptr, 16));
  return frame;
}

struct Phases {
  double firstFrameMs;  // exec to the program's first frame at the instrument
  double requestMs;     // exec to the first readings request
  double readingMs;     // exec to the reply's end record gone out
};

double MsSince(Clock::time_point start, Clock::time_point at) {
  return std::chrono::duration<double, std::milli>(at - start).count();
}

pid_t StartProgram(const std::string& program) {
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "program.err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int failed = posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (failed != 0) {
    std::fprintf(stderr, "%s: cannot start\n", program.c_str());
    std::exit(1);
  }
  return pid;
}

// The serial library locks a port it opens with a file naming the process;
// a killed program leaves it behind, and the next run would pay for
// finding it stale, which an operator's start does not. A clean close
// would remove it: so does this.
void RemoveLocksOf(pid_t pid) {
  const std::string owner = std::to_string(pid);
  for (const char* folder : {"/var/lock", "/tmp"}) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
      if (entry.path().filename().string().rfind("LCK..", 0) != 0) continue;
      std::vector<std::string> lines = ReadLines(entry.path());
      if (!lines.empty() && lines[0] == owner) std::filesystem::remove(entry.path(), ignored);
    }
  }
}

// One run in a fresh working folder with a fresh simulator.
std::optional<Phases> RunOnce(const std::string& program) {
  PacedSimulator simulator;
  FrameLogWatch log("frames.log");
  const Clock::time_point start = Clock::now();
  const pid_t pid = StartProgram(program);
  const Clock::time_point until = start + kGiveUp;

  std::optional<Phases> phases;
  double firstFrameMs = -1, requestMs = -1;
  std::size_t replyBytes = 0;
  while (std::optional<FrameLogWatch::Line> line = log.Next(until)) {
    Frame frame = Parse(line->text);
    if (frame.received) {
      if (firstFrameMs < 0) firstFrameMs = MsSince(start, line->seen);
      if (requestMs < 0 && !frame.bytes.empty() && frame.bytes[0] == kReadingsRequest) {
        requestMs = MsSince(start, line->seen);
      }
      continue;
    }
    if (requestMs < 0) continue;
    // The reply's records may go out in several lines.
    bool ended = false;
    for (int byte : frame.bytes) {
      if (replyBytes++ % kRecordBytes == 0 && byte == kEndLead) ended = true;
    }
    if (ended) {
      phases = Phases{firstFrameMs, requestMs, MsSince(start, line->seen)};
      break;
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  RemoveLocksOf(pid);
  if (!phases) {
    std::fprintf(stderr, "no reading within %lld s; the program said:\n",
                 static_cast<long long>(std::chrono::seconds(kGiveUp).count()));
    for (const std::string& text : ReadLines("program.err")) std::fprintf(stderr, "  %s\n", text.c_str());
  }
  return phases;
}

}  // namespace

int main() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string program = KESSOR_USB_PATH;
  if (!RunOnce(program)) return 1;  // warms the file cache
  std::vector<double> firstFrame, request, reading;
  for (int i = 0; i < kRuns; ++i) {
    std::optional<Phases> phases = RunOnce(program);
    if (!phases) return 1;
    firstFrame.push_back(phases->firstFrameMs);
    request.push_back(phases->requestMs - phases->firstFrameMs);
    reading.push_back(phases->readingMs);
  }
  double firstFrameMs = MedianOf(firstFrame);
  double requestMs = MedianOf(request);
  double readingMs = MedianOf(reading);
  std::printf("%-14s start to first frame %.1f ms, then to readings request %.1f ms (medians)\n", "phases",
              firstFrameMs, requestMs);
  std::printf("%-14s median %.1f ms of %d runs  (target < %.0f ms) %s\n", "first reading", readingMs, kRuns, kTargetMs,
              readingMs < kTargetMs ? "ok" : "MISSED");
  return readingMs < kTargetMs ? 0 : 2;
}
