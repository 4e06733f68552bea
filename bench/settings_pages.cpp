// The Batch and Rate pages at work against a simulated instrument paced at
// 115200 baud (kessor-sim, a process of its own): showing each page (its
// settings read, lock query and refresh) and an Apply that writes every
// present Batch parameter, each against the time its bytes take on the wire
// in both directions. Several rounds; the median ratio of each counts.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "bench/paced_simulator.h"
#include "bench/wire_time.h"
#include "resources/ids/batch_page_ids.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kTarget = 1.25;
constexpr int kRounds = 5;

// Runs `step` and returns its time against the wire time of what it
// exchanged.
double Ratio(PacedSimulator& simulator, const std::function<void()>& step) {
  size_t from = simulator.Log().size();
  auto start = Clock::now();
  step();
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // The simulator logs a frame once its last byte has gone out.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  double wire = WireMs(simulator.Log(), from);
  return wire > 0 ? ms / wire : 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

bool Print(const char* what, double ratio) {
  bool ok = ratio > 0 && ratio <= kTarget;
  std::printf("%-14s ratio %.3f to wire  (target <= %.2f) %s\n", what, ratio, kTarget, ok ? "ok" : "MISSED");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  PacedSimulator simulator;
  QApplication app(argc, argv);
  CTavlinkDlg window;
  std::vector<double> batchShow, rateShow, apply;

  // Starts once the program has connected the instrument and shows the Run page.
  QTimer ready;
  ready.setInterval(20);
  auto readyBy = Clock::now() + std::chrono::seconds(10);
  QObject::connect(&ready, &QTimer::timeout, [&] {
    if (window.tabHost.currentTab != kRunTab || window.tabHost.runPage.statusText.isEmpty()) {
      if (Clock::now() > readyBy) window.CloseProgram();
      return;
    }
    ready.stop();
    Dialog& batch = window.tabHost.batchPage;
    for (int round = 0; round < kRounds; ++round) {
      batchShow.push_back(Ratio(simulator, [&] { window.tabHost.SelectTab(kBatchTab); }));
      rateShow.push_back(Ratio(simulator, [&] { window.tabHost.SelectTab(kRateTab); }));
      window.tabHost.SelectTab(kBatchTab);
      QTest::mouseClick(batch.Control(kBatchUndoButton), Qt::LeftButton);
      apply.push_back(Ratio(simulator, [&] { QTest::mouseClick(batch.Control(kBatchApplyButton), Qt::LeftButton); }));
      window.tabHost.SelectTab(kRunTab);
      QTest::qWait(50);
    }
    window.CloseProgram();
  });
  ready.start();
  window.DoModal();

  if (batchShow.empty()) {
    std::fprintf(stderr, "the instrument was never connected\n");
    return 1;
  }
  bool ok = Print("batch page", Median(batchShow));
  ok = Print("rate page", Median(rateShow)) && ok;
  ok = Print("batch apply", Median(apply)) && ok;
  return ok ? 0 : 2;
}
