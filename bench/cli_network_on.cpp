// kessor-cli with network access on, taking an instrument named by its
// serial number on a USB port: the whole run of `watch --count 1` against
// the same run with network access off, in one scratch working folder and
// against one simulated instrument (a pseudo-terminal served by this
// process). Network access on starts the network worker, which greets
// 127.0.0.1 here; relay units need not be waited for, so the two runs
// should take about as long.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench/cli_process.h"
#include "bench/median.h"
#include "sim/net_port.h"
#include "sim/pty_instrument.h"

namespace {

constexpr double kRatioTarget = 1.5;
constexpr int kRounds = 5;
constexpr auto kEndTimeout = std::chrono::seconds(10);
constexpr char kSerial[] = "10000001";

void NetworkAccess(bool on, std::uint16_t netPort) {
  std::ofstream("WifiSettings.txt", std::ios::binary)
      << (on ? '1' : '0') << "110\r\nplant\r\n\r\n" << netPort << "\r\n127.0.0.1\r\n\r\n\r\n";
}

// The median whole run, in milliseconds; 0 when a run failed.
double WatchOnce(bool networkOn, std::uint16_t netPort) {
  NetworkAccess(networkOn, netPort);
  std::vector<double> runs;
  for (int round = 0; round < kRounds; ++round) {
    CliProcess cli({"watch", "--count", "1", kSerial});
    if (cli.Finish(kEndTimeout) != 0) {
      std::fprintf(stderr, "cli_network_on: watch failed with network access %s\n", networkOn ? "on" : "off");
      return 0;
    }
    runs.push_back(cli.WholeMs());
  }
  return MedianOf(runs);
}

}  // namespace

int main() {
  char scratch[] = "/tmp/kessor-bench-XXXXXX";
  if (!mkdtemp(scratch) || chdir(scratch) != 0) return 1;
  setenv("XDG_RUNTIME_DIR", scratch, 1);
  setenv("XDG_CONFIG_HOME", scratch, 1);
  int status = 1;
  {
    sim::InstrumentConfig config;
    config.serial_number = kSerial;
    sim::PtyInstrument instrument(
        config, {.ports_dir = std::filesystem::path(scratch) / "kessor-usb/ports", .index = 0, .log = {}});
    const std::uint16_t netPort = sim::FreeNetPort();
    const double off = WatchOnce(false, netPort);
    const double on = off > 0 ? WatchOnce(true, netPort) : 0;
    if (off > 0 && on > 0) {
      const double ratio = on / off;
      const bool ok = ratio <= kRatioTarget;
      std::printf("%-22s on %.0f ms, off %.0f ms  ratio %.2f  (target <= %.2f) %s\n", "watch --count 1 (USB)", on, off,
                  ratio, kRatioTarget, ok ? "ok" : "MISSED");
      status = ok ? 0 : 2;
    }
  }
  std::filesystem::remove_all(scratch);
  return status;
}
