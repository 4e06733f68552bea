#include "tests/screens/trend_feed.h"

#include <QDateTime>
#include <string>

#include "app/trend_window.h"
#include "protocol/value_field.h"
#include "sim/batch_model.h"
#include "sim/value_codec.h"

namespace {

constexpr int kPollMs = 100;
const TrendSource kInstrument{u"10000001", u"Tank 1"};
const char* const kStatusTexts[] = {"Stopped", "Reset", "Batch", "Prebatch", "End"};

// A reading as the instrument sends it and the tool reads it.
Reading Shown(const sim::Scaled& value) {
  sim::ValueField field = sim::EncodeReading(value.units, value.places);
  return {FormatReading(field.data()), 1};
}

ReadingSet Readings(const sim::BatchReadings& r) {
  ReadingSet set;
  set.batchStatus = {kStatusTexts[static_cast<int>(r.status)], 1};
  set.batchTarget = Shown(r.target);
  set.batchCount = Shown(r.count);
  set.rate = Shown(r.rate);
  set.totalCount = Shown(r.total);
  return set;
}

}  // namespace

void FeedTrendHistory(TrendWindow& trend) {
  using std::chrono::seconds;
  sim::BatchScaling scaling;
  scaling.quantity = 3000;
  scaling.prebatch = 150;
  const QDateTime end = QDateTime::currentDateTime();
  const QDateTime begin = end.addMSecs(-kTrendSpanMs);
  const sim::TimePoint t0 = sim::Clock::now();
  sim::BatchModel model(9.5, t0);

  // Events at seconds from the beginning, in order.
  auto at = [&](int s) { return t0 + seconds(s); };
  struct Event {
    int second;
    void (*act)(sim::BatchModel&, const sim::BatchScaling&, sim::TimePoint);
  };
  const Event events[] = {
      {40, [](sim::BatchModel& m, const sim::BatchScaling& s, sim::TimePoint t) { m.Start(s, t); }},
      {150, [](sim::BatchModel& m, const sim::BatchScaling& s, sim::TimePoint t) { m.SetFrequency(14, s, t); }},
      {400, [](sim::BatchModel& m, const sim::BatchScaling& s, sim::TimePoint t) { m.Reset(s, t); }},
      {410, [](sim::BatchModel& m, const sim::BatchScaling& s, sim::TimePoint t) { m.SetFrequency(12.5, s, t); }},
      {420, [](sim::BatchModel& m, const sim::BatchScaling& s, sim::TimePoint t) { m.Start(s, t); }},
      {492, [](sim::BatchModel& m, const sim::BatchScaling& s, sim::TimePoint t) { m.SetFrequency(16, s, t); }},
  };
  // The operator was on another tab for a while.
  constexpr int kAwayFrom = 330, kAwayTo = 380;
  // A while the rate is beyond what the display holds ("HIGH"); the batch
  // counts on as before.
  constexpr int kHighFrom = 478, kHighTo = 490;
  sim::BatchScaling overflowing = scaling;
  overflowing.rate_factor = 1e8;

  size_t next = 0;
  bool away = false;
  for (qint64 ms = 0; ms < kTrendSpanMs; ms += kPollMs) {
    const int second = static_cast<int>(ms / 1000);
    while (next < std::size(events) && events[next].second <= second) {
      events[next].act(model, scaling, at(events[next].second));
      ++next;
    }
    const QDateTime when = begin.addMSecs(ms);
    if (second >= kAwayFrom && second < kAwayTo) {
      if (!away) trend.Stop(when);
      away = true;
      continue;
    }
    away = false;
    const bool high = second >= kHighFrom && second < kHighTo;
    trend.Take(when, kInstrument, Readings(model.Read(high ? overflowing : scaling, t0 + std::chrono::milliseconds(ms))));
  }
}
