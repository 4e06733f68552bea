// Batch records at a plant's scale: "Batches.db" holding 10,000 records.
//
// recording   the poll that sees a batch end: the detector's step and the
//             record's write into the file, against the same poll without
//             an end. 500 batch ends; the time they add at the 95th
//             percentile: < 1 ms
// listing     what the history asks of the file: every record newest
//             first, one instrument's, one week's, and the newest 100: the
//             median of 20 of each: < 100 ms
// window      the Batch History window on that file (offscreen): shown
//             with every record, then filtered to one instrument and to one
//             week: the median of 5 of each: < 100 ms. Also, without a
//             target, scrolling to the last of 10,500 rows and sorting them
//             by count, which read every record.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QTableView>

#include "app/batch_history_window.h"
#include "app/batch_recording.h"
#include "bench/median.h"
#include "records/batch_detector.h"
#include "records/batch_store.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr int kRecords = 10'000;
constexpr int kInstruments = 32;
constexpr int kEnds = 500;
constexpr double kRecordTargetMs = 1;
constexpr double kListTargetMs = 100;

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile95(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() * 95 / 100];
}

ReadingSet Poll(const char* status, int count) {
  ReadingSet r;
  r.batchStatus = {status, 1};
  r.batchCount = {std::to_string(count) + ".0", 1};
  r.batchTarget = {"250.0", 1};
  r.totalCount = {std::to_string(100000 + count) + ".00", 1};
  r.rate = {"12.5", 1};
  return r;
}

BatchRecord Record(int i, WallClock::time_point end) {
  BatchRecord r;
  r.serial = std::to_string(10000000 + i % kInstruments);
  r.name = "Line " + std::to_string(i % kInstruments);
  r.start = end - std::chrono::minutes(5);
  r.end = end;
  r.target = "250.0";
  r.count = "250.0";
  r.totalAtStart = "1000.00";
  r.totalAtEnd = "1250.00";
  r.settings = {"1.000", "1", "5.0", "Auto 0.4", std::string(64, 'a')};
  r.user = "operator";
  r.host = "plant-pc";
  r.program = "kessor-cli serve";
  return r;
}

bool Print(const char* what, double ms, double target) {
  const bool ok = ms < target;
  std::printf("%-10s %8.3f ms  (target < %g ms) %s\n", what, ms, target, ok ? "ok" : "MISSED");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  char folder[] = "/tmp/kessor-batch-records-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::filesystem::path file = std::filesystem::path(folder) / "Batches.db";
  bool ok = true;
  {
    std::string why;
    auto store = BatchStore::Open(file, why);
    if (!store) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return 1;
    }
    // A year and more of batches, one every hour across the instruments.
    const WallClock::time_point now = WallClock::now();
    for (int i = 0; i < kRecords; ++i) {
      if (const std::string problem = store->Add(Record(i, now - std::chrono::hours(kRecords - i))); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
      }
    }

    // Batches of a few polls each; the poll that sees End against one that
    // does not.
    BatchDetector detector({"10000001", "Line 1", "operator", "plant-pc", "kessor-cli serve"});
    std::vector<double> plain, ending;
    for (int b = 0; b < kEnds; ++b) {
      detector.Observe(Poll("Reset", 0), WallClock::now());
      for (int count = 10; count < 250; count += 60) {
        const auto t0 = Steady::now();
        BatchEvents events = detector.Observe(Poll("Batch", count), WallClock::now());
        if (events.ended) store->Add(std::move(*events.ended));
        plain.push_back(Ms(Steady::now() - t0));
      }
      const auto t0 = Steady::now();
      BatchEvents events = detector.Observe(Poll("End", 250), WallClock::now());
      if (events.ended) store->Add(std::move(*events.ended));
      ending.push_back(Ms(Steady::now() - t0));
      if (!events.ended) {
        std::fprintf(stderr, "a batch end went unseen\n");
        return 1;
      }
    }
    std::printf("%d records in the file, %d batch ends recorded\n", kRecords, kEnds);
    ok = Print("recording", Percentile95(ending) - MedianOf(plain), kRecordTargetMs) && ok;

    struct Query {
      const char* what;
      BatchFilter filter;
    };
    const Query queries[] = {
        {"list all", {}},
        {"list one", {.serial = "10000007"}},
        {"list week", {.since = now - std::chrono::hours(24 * 7), .until = now}},
        {"list 100", {.limit = 100}},
    };
    for (const Query& q : queries) {
      std::vector<double> times;
      std::size_t shown = 0;
      for (int i = 0; i < 20; ++i) {
        const auto t0 = Steady::now();
        shown = store->List(q.filter).size();
        times.push_back(Ms(Steady::now() - t0));
      }
      std::printf("%-10s %zu records\n", q.what, shown);
      ok = Print(q.what, MedianOf(times), kListTargetMs) && ok;
    }
  }

  // The window as the operator opens it (Ctrl+H) and narrows it.
  {
    BatchRecording recording(file, [](const std::string&) {}, [] {});
    recording.Open();
    std::vector<double> open, byInstrument, byWeek, toEnd, byCount;
    for (int i = 0; i < 5; ++i) {
      auto t0 = Steady::now();
      BatchHistoryWindow window(nullptr, recording);
      window.show();
      QApplication::processEvents();
      open.push_back(Ms(Steady::now() - t0));
      t0 = Steady::now();
      window.InstrumentFilter()->setCurrentIndex(8);
      QApplication::processEvents();
      byInstrument.push_back(Ms(Steady::now() - t0));
      t0 = Steady::now();
      window.InstrumentFilter()->setCurrentIndex(0);
      window.FromDate()->setDate(QDate::currentDate().addDays(-7));
      QApplication::processEvents();
      byWeek.push_back(Ms(Steady::now() - t0));
      if (i == 0) std::printf("window     one week: %zu rows\n", window.ShownRecords().size());
      window.FromDate()->setDate(window.FromDate()->minimumDate());
      QApplication::processEvents();
      t0 = Steady::now();
      const std::size_t rows = window.ShownRecords().size();
      window.Table()->scrollToBottom();
      QApplication::processEvents();
      toEnd.push_back(Ms(Steady::now() - t0));
      t0 = Steady::now();
      window.Table()->sortByColumn(kCountColumn, Qt::AscendingOrder);
      QApplication::processEvents();
      byCount.push_back(Ms(Steady::now() - t0));
      if (i == 0) std::printf("window     all: %zu rows\n", rows);
      if (rows != kRecords + kEnds) {
        std::fprintf(stderr, "the window shows %zu of %d records\n", rows, kRecords + kEnds);
        return 1;
      }
    }
    ok = Print("open", MedianOf(open), kListTargetMs) && ok;
    ok = Print("filter one", MedianOf(byInstrument), kListTargetMs) && ok;
    ok = Print("filter wk", MedianOf(byWeek), kListTargetMs) && ok;
    std::printf("%-10s %8.3f ms\n", "to end", MedianOf(toEnd));
    std::printf("%-10s %8.3f ms\n", "sort count", MedianOf(byCount));
  }
  std::filesystem::remove_all(folder);
  return ok ? 0 : 1;
}
