#include "sim/batch_model.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const TimePoint kT0 = TimePoint{} + std::chrono::hours(1);

// 10 pulses a second, factor 1, two places, target 100.00, prebatch 5.00.
BatchScaling Plain() {
  BatchScaling s;
  s.quantity = 100;
  s.prebatch = 5;
  return s;
}

TEST(BatchModelTest, CountsUpThroughPrebatchToEnd) {
  const BatchScaling s = Plain();
  BatchModel m(10.0, kT0);
  EXPECT_EQ(m.Read(s, kT0).status, BatchStatus::kReset);
  m.Start(s, kT0);

  BatchReadings r = m.Read(s, kT0 + seconds(5));
  EXPECT_EQ(r.status, BatchStatus::kBatch);
  EXPECT_EQ(r.count, (Scaled{5000, 2}));
  EXPECT_EQ(r.target, (Scaled{10000, 2}));

  r = m.Read(s, kT0 + milliseconds(9600));  // 4.00 to go, within the prebatch
  EXPECT_EQ(r.status, BatchStatus::kPrebatch);
  EXPECT_EQ(r.count, (Scaled{9600, 2}));

  r = m.Read(s, kT0 + seconds(30));  // long past the target: stops there
  EXPECT_EQ(r.status, BatchStatus::kEnd);
  EXPECT_EQ(r.count, (Scaled{10000, 2}));
  EXPECT_EQ(r.total, (Scaled{10000, 2}));  // no pulses counted after the end
}

TEST(BatchModelTest, CountsDownFromTheTarget) {
  BatchScaling s = Plain();
  s.count_down = true;
  BatchModel m(10.0, kT0);
  m.Reset(s, kT0);
  EXPECT_EQ(m.Read(s, kT0).count, (Scaled{10000, 2}));
  m.Start(s, kT0);
  EXPECT_EQ(m.Read(s, kT0 + seconds(3)).count, (Scaled{7000, 2}));
  const BatchReadings end = m.Read(s, kT0 + seconds(11));
  EXPECT_EQ(end.status, BatchStatus::kEnd);
  EXPECT_EQ(end.count, (Scaled{0, 2}));
}

TEST(BatchModelTest, StopHoldsTheCountAndStartGoesOn) {
  const BatchScaling s = Plain();
  BatchModel m(10.0, kT0);
  m.Start(s, kT0);
  m.Stop(s, kT0 + seconds(2));
  const BatchReadings held = m.Read(s, kT0 + seconds(50));
  EXPECT_EQ(held.status, BatchStatus::kStopped);
  EXPECT_EQ(held.count, (Scaled{2000, 2}));
  EXPECT_FALSE(m.Running(s, kT0 + seconds(50)));

  m.Start(s, kT0 + seconds(50));
  EXPECT_EQ(m.Read(s, kT0 + seconds(51)).count, (Scaled{3000, 2}));
  EXPECT_EQ(m.Read(s, kT0 + seconds(51)).total, (Scaled{3000, 2}));
}

TEST(BatchModelTest, StartAfterEndBeginsANewBatchWhileTheTotalGoesOn) {
  const BatchScaling s = Plain();
  BatchModel m(10.0, kT0);
  m.Start(s, kT0);
  ASSERT_EQ(m.Read(s, kT0 + seconds(20)).status, BatchStatus::kEnd);
  m.Start(s, kT0 + seconds(20));
  const BatchReadings r = m.Read(s, kT0 + seconds(21));
  EXPECT_EQ(r.status, BatchStatus::kBatch);
  EXPECT_EQ(r.count, (Scaled{1000, 2}));
  EXPECT_EQ(r.total, (Scaled{11000, 2}));

  m.ResetTotal(s, kT0 + seconds(21));
  m.Reset(s, kT0 + seconds(22));
  const BatchReadings after = m.Read(s, kT0 + seconds(40));
  EXPECT_EQ(after.status, BatchStatus::kReset);
  EXPECT_EQ(after.count, (Scaled{0, 2}));
  EXPECT_EQ(after.total, (Scaled{1000, 2}));  // the second between the two resets
}

TEST(BatchModelTest, ScalingAppliesFactorsModeAndPlaces) {
  struct Case {
    const char* name;
    bool divide;
    double factor, offset;
    int places;
    Scaled count, rate, total;  // after 2 s at 50 Hz
  } cases[] = {
      {"multiply", false, 2.0, 1.0, 1, {2000, 1}, {1020, 1}, {2000, 1}},
      {"divide", true, 4.0, 0.0, 2, {2500, 2}, {1250, 2}, {2500, 2}},
      {"factor zero counts nothing", false, 0.0, 0.0, 0, {0, 0}, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    BatchScaling s;
    s.divide = c.divide;
    s.batch_factor = s.total_factor = s.rate_factor = c.factor;
    s.rate_offset = c.offset;
    s.batch_places = s.total_places = s.rate_places = c.places;
    s.quantity = 10000;
    s.prebatch = 0;
    BatchModel m(50.0, kT0);
    m.Start(s, kT0);
    const BatchReadings r = m.Read(s, kT0 + seconds(2));
    EXPECT_EQ(r.count, c.count) << c.name;
    EXPECT_EQ(r.rate, c.rate) << c.name;
    EXPECT_EQ(r.total, c.total) << c.name;
  }
}

TEST(BatchModelTest, FrequencyChangeCountsFromThatMomentOn) {
  const BatchScaling s = Plain();
  BatchModel m(10.0, kT0);
  m.Start(s, kT0);
  m.SetFrequency(20.0, s, kT0 + seconds(1));  // 10.00 so far
  EXPECT_EQ(m.Read(s, kT0 + seconds(2)).count, (Scaled{3000, 2}));
}

}  // namespace
}  // namespace sim
