#pragma once
// The trend of every instrument the Run page polled within the span: one
// series per instrument, named after it. A reading of another instrument
// than the last ends the last one's series there and goes on in its own;
// a series stays until its last point has left the span.

#include <string>
#include <vector>

#include "app/trend_series.h"

// Who sent a poll's readings.
struct TrendSource {
  std::u16string serial;  // tells instruments apart
  std::u16string name;    // shown: the friendly name, else the serial number
};

struct InstrumentTrend {
  TrendSource source;
  // Stays with the instrument while it is kept, so that its lines keep
  // their colours; the lowest number no other kept instrument has.
  int slot = 0;
  TrendSeries series;
};

class TrendHistory {
 public:
  explicit TrendHistory(TrendMs span = kTrendSpanMs) : span_(span) {}

  void Add(TrendMs at, const TrendSource& source, const ReadingSet& readings);
  // No readings from `at` until the next Add.
  void Break(TrendMs at);
  // Time passes without readings; the span moves on.
  void AdvanceTo(TrendMs at);

  // Oldest first.
  const std::vector<InstrumentTrend>& Instruments() const { return instruments_; }
  // The instrument of the latest readings; nullptr before the first.
  const InstrumentTrend* Current() const;
  // The time of the oldest point kept; Now() when there is none.
  TrendMs Oldest() const;
  TrendMs Now() const { return now_; }
  TrendMs Span() const { return span_; }

 private:
  int FreeSlot() const;
  void DropEmpty();

  TrendMs span_;
  TrendMs now_ = 0;
  std::vector<InstrumentTrend> instruments_;
  int current_ = -1;  // index into instruments_
};
