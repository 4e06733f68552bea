// The Batch and Rate pages at work against a simulated instrument paced at
// 115200 baud (kessor-sim, a process of its own): each page's Enter (its
// settings read, lock query and refresh) and an Apply that writes every
// present Batch parameter (the Apply button's click handling), each against
// the time its bytes take on the wire in both directions. Several rounds; the
// median ratio of each counts. The whole tab switch (the previous page
// hidden, the window repainted, then Enter) and the whole click (the button
// pressed and released, repainted) are printed beside them.
#include <QAbstractButton>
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
#include "bench/median.h"
#include "bench/paced_simulator.h"
#include "bench/wire_time.h"
#include "pages/factor_page.h"
#include "resources/ids/batch_page_ids.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kTarget = 1.25;
constexpr int kRounds = 5;

// The time a step took and the wire time of what it exchanged.
struct Timed {
  double ms = 0;
  double wireMs = 0;
  double Ratio(double lessMs = 0) const { return wireMs > 0 ? (ms - lessMs) / wireMs : 0; }
};

Timed Time(PacedSimulator& simulator, const std::function<void()>& step) {
  size_t from = simulator.Log().size();
  auto start = Clock::now();
  step();
  Timed timed;
  timed.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // The simulator logs a frame once its last byte has gone out.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  timed.wireMs = WireMs(simulator.Log(), from);
  return timed;
}

bool Print(const char* what, double ratio, const char* whole, double wholeRatio) {
  bool ok = ratio > 0 && ratio <= kTarget;
  std::printf("%-12s ratio %.3f to wire  (target <= %.2f) %s  %s %.3f\n", what, ratio, kTarget,
              ok ? "ok    " : "MISSED", whole, wholeRatio);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  PacedSimulator simulator;
  QApplication app(argc, argv);
  CTavlinkDlg window;
  std::vector<double> batchEnter, rateEnter, apply, batchShow, rateShow, click;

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
    FactorPage& batch = window.tabHost.batchPage;
    FactorPage& rate = window.tabHost.ratePage;
    auto* applyButton = qobject_cast<QAbstractButton*>(batch.Control(kBatchApplyButton));
    // The handler runs from the button's release: the time from there on is
    // the Apply.
    Clock::time_point released;
    QObject::connect(applyButton, &QAbstractButton::released, [&] { released = Clock::now(); });
    for (int round = 0; round < kRounds; ++round) {
      batchShow.push_back(Time(simulator, [&] { window.tabHost.SelectTab(kBatchTab); }).Ratio());
      QTest::qWait(20);
      batchEnter.push_back(Time(simulator, [&] { batch.Enter(); }).Ratio());
      rateShow.push_back(Time(simulator, [&] { window.tabHost.SelectTab(kRateTab); }).Ratio());
      QTest::qWait(20);
      rateEnter.push_back(Time(simulator, [&] { rate.Enter(); }).Ratio());
      window.tabHost.SelectTab(kBatchTab);
      QTest::mouseClick(batch.Control(kBatchUndoButton), Qt::LeftButton);
      QTest::qWait(20);
      Clock::time_point pressed;
      Timed whole = Time(simulator, [&] {
        pressed = Clock::now();
        QTest::mouseClick(applyButton, Qt::LeftButton);
      });
      click.push_back(whole.Ratio());
      apply.push_back(whole.Ratio(std::chrono::duration<double, std::milli>(released - pressed).count()));
      window.tabHost.SelectTab(kRunTab);
      QTest::qWait(50);
    }
    window.CloseProgram();
  });
  ready.start();
  window.DoModal();

  if (batchEnter.empty()) {
    std::fprintf(stderr, "the instrument was never connected\n");
    return 1;
  }
  bool ok = Print("batch enter", MedianOf(batchEnter), "whole tab switch", MedianOf(batchShow));
  ok = Print("rate enter", MedianOf(rateEnter), "whole tab switch", MedianOf(rateShow)) && ok;
  ok = Print("batch apply", MedianOf(apply), "whole click", MedianOf(click)) && ok;
  return ok ? 0 : 2;
}
