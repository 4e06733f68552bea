// The program with network access on, beside one instrument behind a
// simulated relay unit and one on a simulated USB port (kessor-sim, paced at
// 115200 baud, a process of its own): 10 s on each page with the network
// instrument current, the CPU of this process as a share of one core. Then
// the Run page's poll cycle (PollTick to fields written) with the network
// instrument against the same with the USB one.
#include <QComboBox>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "bench/paced_simulator.h"
#include "bench/poll_timing.h"
#include "sim/net_port.h"

namespace {

constexpr double kConnectionIdleTarget = 0.005;
constexpr double kRunPageTarget = 0.03;
constexpr double kNetworkCycleTarget = 1.2;
constexpr int kPerPageMs = 10000;
constexpr int kReadyMs = 15000;

// Network access on, relay units greeted at 127.0.0.1.
void WriteWifiSettings(int netPort) {
  std::ofstream file("WifiSettings.txt", std::ios::binary);
  file << "1110\r\nbench\r\n\r\n" << netPort << "\r\n127.0.0.1\r\n\r\n\r\n";
}

// Lets the program run for `ms`, sleeping in the event loop.
void RunFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until `condition` holds, at most `ms`.
bool RunUntil(const std::function<bool()>& condition, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    RunFor(20);
  }
  return true;
}

// The CPU share of one core the program used over `ms` on the page shown.
double CpuShareOver(int ms) {
  double cpu = CpuSeconds();
  auto wall = std::chrono::steady_clock::now();
  RunFor(ms);
  double wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  return (CpuSeconds() - cpu) / wallS;
}

int EntryOf(const InstrumentLink& link, int isNetwork) {
  for (size_t i = 0; i < link.DeviceList.size(); ++i)
    if (link.DeviceList[i].IsNetwork == isNetwork) return static_cast<int>(i);
  return -1;
}

// Chooses the instrument in the Connection page's list as the operator does;
// leaving the page connects it.
void Choose(CTavlinkDlg& window, int isNetwork) {
  InstrumentLink& link = window.link;
  auto* list = static_cast<QComboBox*>(window.tabHost.connectionPage.Control(kInstrumentList));
  int entry = EntryOf(link, isNetwork);
  QString name = QString::fromStdU16String(link.Names.FriendlyName(link.DeviceList[entry].NameIndex));
  int row = list->findText(name, Qt::MatchExactly);
  list->setCurrentIndex(row);
  emit list->activated(row);
}

bool Print(const char* what, double share, double target) {
  bool ok = target <= 0 || share < target;
  if (target > 0) {
    std::printf("%-16s cpu %.2f %% of one core  (target < %.1f %%) %s\n", what, share * 100, target * 100,
                ok ? "ok" : "MISSED");
  } else {
    std::printf("%-16s cpu %.2f %% of one core\n", what, share * 100);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const int netPort = sim::FreeNetPort();
  PacedSimulator simulator({"--relay", "1", "--net-port", std::to_string(netPort)},
                           [netPort] { WriteWifiSettings(netPort); });
  TimingApplication app(argc, argv);
  CTavlinkDlg window;
  InstrumentLink& link = window.link;
  CMyTabControl& tabs = window.tabHost;
  bool measured = false, ok = true;
  double networkCycle = 0, serialCycle = 0;

  QTimer::singleShot(0, [&] {
    // Both instruments listed: the Connection page rescans when the relay
    // unit has connected.
    bool listed = RunUntil([&] { return link.UnitCount > 0; }, kReadyMs);
    tabs.SelectTab(kConnectionTab);
    listed = listed && RunUntil([&] { return EntryOf(link, 1) >= 0 && EntryOf(link, 0) >= 0; }, kReadyMs);
    if (!listed) {
      std::fprintf(stderr, "the two instruments were never listed\n");
      return window.CloseProgram();
    }
    tabs.connectionPage.ShowDropDown(kInstrumentList, false);
    RunFor(500);
    ok = Print("connection page", CpuShareOver(kPerPageMs), kConnectionIdleTarget) && ok;

    // The network instrument on every page.
    Choose(window, 1);
    app.page = tabs.runPage.Window();
    tabs.SelectTab(kRunTab);
    RunFor(500);
    app.measuring = true;
    ok = Print("run page", CpuShareOver(kPerPageMs), kRunPageTarget) && ok;
    app.measuring = false;
    networkCycle = MedianOf(app.cyclesMs);
    for (int tab : {kBatchTab, kRateTab, kInputTab}) {
      tabs.SelectTab(tab);
      RunFor(500);
      Print(tab == kBatchTab ? "batch page" : tab == kRateTab ? "rate page" : "input page", CpuShareOver(kPerPageMs),
            0);
    }

    // The USB instrument's poll cycle, for comparison.
    tabs.SelectTab(kConnectionTab);
    Choose(window, 0);
    tabs.SelectTab(kRunTab);
    RunFor(500);
    app.cyclesMs.clear();
    app.measuring = true;
    RunFor(kPerPageMs / 2);
    app.measuring = false;
    serialCycle = MedianOf(app.cyclesMs);
    measured = networkCycle > 0 && serialCycle > 0;
    window.CloseProgram();
  });
  window.DoModal();

  if (!measured) {
    std::fprintf(stderr, "the Run page never polled both instruments\n");
    return 1;
  }
  double ratio = networkCycle / serialCycle;
  bool cycleOk = ratio <= kNetworkCycleTarget;
  std::printf("%-16s network %.2f ms, USB %.2f ms  ratio %.3f  (target <= %.1f) %s\n", "run page poll", networkCycle,
              serialCycle, ratio, kNetworkCycleTarget, cycleOk ? "ok" : "MISSED");
  return ok && cycleOk ? 0 : 2;
}
