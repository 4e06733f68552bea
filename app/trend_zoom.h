#pragma once
// How much of the trend the time axis shows. The axis ends at the latest
// time and reaches back to the oldest point, so that a short trend fills
// the width, yet no further than the widest span the operator zoomed to
// with the mouse wheel (at first the whole span kept).

#include "app/trend_series.h"

// The narrowest the axis gets, zoomed in or with hardly any readings.
inline constexpr TrendMs kNarrowestShownMs = 5 * 1000;

struct ShownTimes {
  TrendMs from = 0;
  TrendMs to = 0;
  TrendMs Width() const { return to - from; }
};

class TrendZoom {
 public:
  explicit TrendZoom(TrendMs span = kTrendSpanMs) : span_(span), widest_(span) {}

  // The times to show of readings from `oldest` until `now`.
  ShownTimes Shown(TrendMs oldest, TrendMs now) const;
  // The wheel turned by `notches` (positive: away from the operator, which
  // zooms in) while `shown` was drawn; fractions come from fine wheels.
  void Wheel(double notches, const ShownTimes& shown);
  // Back to the whole span.
  void Reset() { widest_ = span_; }

 private:
  TrendMs span_;
  TrendMs widest_;
};
