#pragma once
// What the trend display draws, as plain data: the rate, batch count and
// target of each poll over the last ten minutes, the breaks where no
// readings came, and where batches started and ended. Time is handed in,
// so that any clock can drive it; points older than the span are dropped
// as newer ones come, which bounds the memory by the span.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "protocol/reading_set.h"

// Milliseconds since the epoch, as QDateTime counts them.
using TrendMs = std::int64_t;
inline constexpr TrendMs kTrendSpanMs = 10 * 60 * 1000;

// What a reading's text says.
enum class TrendValueKind : std::uint8_t {
  Absent,  // the instrument did not send it
  Number,
  Over,   // "HIGH", or a text that is no number: drawn at the top
  Under,  // "-HIGH": drawn at the bottom
};

struct TrendValue {
  double number = 0;  // for Number
  TrendValueKind kind = TrendValueKind::Absent;

  static TrendValue Of(const Reading& reading);
};

struct TrendPoint {
  TrendMs time = 0;
  TrendValue rate;
  TrendValue count;
  TrendValue target;
  bool startsSegment = false;  // the first point after a gap: not joined to the one before
};

// A batch started (the status went into Batch or Prebatch) or ended (it
// left them).
struct BatchMark {
  TrendMs time = 0;
  bool start = false;
};

class TrendSeries {
 public:
  explicit TrendSeries(TrendMs span = kTrendSpanMs) : span_(span) {}

  // The readings of one poll taken at `at`.
  void Add(TrendMs at, const ReadingSet& readings);
  // No readings from `at` until the next Add.
  void Break(TrendMs at);
  // Time passes without readings; the span moves on.
  void AdvanceTo(TrendMs at);

  const std::deque<TrendPoint>& Points() const { return points_; }
  const std::deque<BatchMark>& Marks() const { return marks_; }
  // The last status the instrument sent; empty before the first.
  const std::string& Status() const { return status_; }
  // No readings come at present.
  bool InGap() const { return inGap_; }
  // The latest time handed in; the span ends here.
  TrendMs Now() const { return now_; }
  TrendMs Span() const { return span_; }

 private:
  void DropOlderThanSpan();

  TrendMs span_;
  TrendMs now_ = 0;
  std::deque<TrendPoint> points_;
  std::deque<BatchMark> marks_;
  std::string status_;
  std::optional<bool> running_;  // whether the last status was a running batch
  bool inGap_ = true;
};
