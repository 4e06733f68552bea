// The trend's data: what it keeps of the last ten minutes as time goes on,
// what reading texts become, where lines break and batches are marked, and
// how the readings of several instruments are kept apart.
#include "app/trend_history.h"
#include "app/trend_series.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr TrendMs kMinute = 60 * 1000;

ReadingSet Readings(const char* status, const char* rate = "12.5", const char* count = "3.00") {
  ReadingSet r;
  r.batchStatus = {status, 1};
  r.rate = {rate, 1};
  r.batchCount = {count, 1};
  r.batchTarget = {"100.00", 1};
  return r;
}

TEST(TrendSeries, KeepsOnlyTheLastSpanHoweverLongItRuns) {
  struct Case {
    TrendMs interval;
    TrendMs duration;
    TrendMs gapEvery;  // a break before every this many ms; 0: none
    size_t kept;
  };
  const Case cases[] = {
      {100, 5 * kMinute, 0, 3001},      // shorter than the span: everything
      {100, 60 * kMinute, 0, 6001},     // an hour at the Run page's pace: ten minutes of it
      {1000, 30 * kMinute, 0, 601},
      {100, 60 * kMinute, kMinute, 6001},  // breaks do not keep anything longer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.interval << " ms for " << c.duration << " ms");
    TrendSeries series;
    const TrendMs start = 1'700'000'000'000;
    for (TrendMs t = 0; t <= c.duration; t += c.interval) {
      if (c.gapEvery && t > 0 && t % c.gapEvery == 0) series.Break(start + t);
      series.Add(start + t, Readings(t / kMinute % 2 ? "Batch" : "Reset"));
    }
    EXPECT_EQ(series.Points().size(), c.kept);
    EXPECT_GE(series.Points().front().time, series.Now() - kTrendSpanMs);
    EXPECT_EQ(series.Points().back().time, start + c.duration / c.interval * c.interval);
    ASSERT_FALSE(series.Marks().empty());
    EXPECT_GE(series.Marks().front().time, series.Now() - kTrendSpanMs);
  }
}

TEST(TrendSeries, TimeWithoutReadingsDropsWhatLeavesTheSpan) {
  TrendSeries series;
  series.Add(0, Readings("Reset"));
  series.Add(kMinute, Readings("Batch"));
  series.Break(2 * kMinute);
  series.AdvanceTo(kTrendSpanMs + kMinute / 2);
  ASSERT_EQ(series.Points().size(), 1u);
  EXPECT_EQ(series.Points().front().time, kMinute);
  series.AdvanceTo(kTrendSpanMs + 2 * kMinute);
  EXPECT_TRUE(series.Points().empty());
  EXPECT_TRUE(series.Marks().empty());
  EXPECT_TRUE(series.InGap());
}

TEST(TrendSeries, ReadingTextsBecomeNumbersOrFlags) {
  struct Case {
    Reading reading;
    TrendValueKind kind;
    double number;
  };
  const Case cases[] = {
      {{"12.5", 1}, TrendValueKind::Number, 12.5},  {{"-3", 1}, TrendValueKind::Number, -3},
      {{"0.000", 1}, TrendValueKind::Number, 0},    {{"HIGH", 1}, TrendValueKind::Over, 0},
      {{"-HIGH", 1}, TrendValueKind::Under, 0},     {{"1,5", 1}, TrendValueKind::Over, 0},
      {{"", 1}, TrendValueKind::Over, 0},           {{"12.5", 0}, TrendValueKind::Absent, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reading.text);
    TrendValue v = TrendValue::Of(c.reading);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.number, c.number);
  }
}

TEST(TrendSeries, GapsStartNewSegmentsAndRunningChangesAreMarked) {
  struct Step {
    const char* status;  // nullptr: a break
    bool startsSegment;
    std::vector<bool> marksAfter;  // start (true) or end of each mark so far
  };
  const Step steps[] = {
      {"Batch", true, {}},  // running when the trend began: no start known
      {"End", false, {false}},
      {"Prebatch", false, {false, true}},
      {nullptr, false, {false, true}},
      {"Batch", true, {false, true}},  // still running after the gap
      {"Stopped", false, {false, true, false}},
  };
  TrendSeries series;
  TrendMs t = 0;
  for (const Step& step : steps) {
    t += 100;
    SCOPED_TRACE(step.status ? step.status : "break");
    if (!step.status) {
      series.Break(t);
      EXPECT_TRUE(series.InGap());
    } else {
      series.Add(t, Readings(step.status));
      EXPECT_EQ(series.Points().back().startsSegment, step.startsSegment);
      EXPECT_EQ(series.Status(), step.status);
    }
    std::vector<bool> marks;
    for (const BatchMark& m : series.Marks()) marks.push_back(m.start);
    EXPECT_EQ(marks, step.marksAfter);
  }
}

TEST(TrendHistory, AnotherInstrumentStartsItsOwnSeriesAndTheOldOneStaysUntilItAgesOut) {
  const TrendSource a{u"A1", u"Tank A"}, b{u"B2", u"B2"}, c{u"C3", u"C3"};
  TrendHistory history;
  history.Add(0, a, Readings("Batch"));
  history.Add(100, a, Readings("Batch"));
  history.Add(kMinute, b, Readings("Reset"));
  ASSERT_EQ(history.Instruments().size(), 2u);
  EXPECT_EQ(history.Current()->source.name, u"B2");
  EXPECT_EQ(history.Instruments()[0].series.Points().size(), 2u);
  EXPECT_TRUE(history.Instruments()[0].series.InGap());  // ended where B began
  EXPECT_NE(history.Instruments()[0].slot, history.Instruments()[1].slot);

  // Back to A: its series goes on after a break, under its new name.
  history.Add(2 * kMinute, {u"A1", u"Tank 1"}, Readings("Batch"));
  ASSERT_EQ(history.Instruments().size(), 2u);
  EXPECT_EQ(history.Current(), &history.Instruments()[0]);
  EXPECT_EQ(history.Current()->source.name, u"Tank 1");
  EXPECT_TRUE(history.Current()->series.Points().back().startsSegment);
  EXPECT_EQ(history.Oldest(), 0);

  // B's only point leaves the span: B goes, and C takes its colours.
  const int slotOfB = history.Instruments()[1].slot;
  history.AdvanceTo(kMinute + kTrendSpanMs + 1);
  ASSERT_EQ(history.Instruments().size(), 1u);
  EXPECT_EQ(history.Current()->source.serial, u"A1");
  EXPECT_EQ(history.Oldest(), 2 * kMinute);
  history.Add(kMinute + kTrendSpanMs + 2, c, Readings("Reset"));
  EXPECT_EQ(history.Current()->slot, slotOfB);

  // The current instrument stays, empty, for its status.
  history.AdvanceTo(100 * kMinute);
  ASSERT_EQ(history.Instruments().size(), 1u);
  EXPECT_EQ(history.Current()->source.serial, u"C3");
  EXPECT_EQ(history.Oldest(), history.Now());
}

}  // namespace
