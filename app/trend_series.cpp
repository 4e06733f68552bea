#include "app/trend_series.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace {

// The reading texts of an overflowing value.
constexpr std::string_view kHigh = "HIGH";
constexpr std::string_view kMinusHigh = "-HIGH";
// The status texts of a batch in progress.
constexpr std::string_view kBatch = "Batch";
constexpr std::string_view kPrebatch = "Prebatch";

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

// from_chars reads the C form whatever the locale.
TrendValue TrendValue::Of(const Reading& reading) {
  if (!reading.present) return {};
  std::string_view text = Trimmed(reading.text);
  if (text == kMinusHigh) return {0, TrendValueKind::Under};
  double number = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, number);
  if (text.empty() || text == kHigh || error != std::errc() || stop != end || !std::isfinite(number)) {
    return {0, TrendValueKind::Over};
  }
  return {number, TrendValueKind::Number};
}

void TrendSeries::Add(TrendMs at, const ReadingSet& readings) {
  now_ = std::max(now_, at);
  TrendPoint point{at, TrendValue::Of(readings.rate), TrendValue::Of(readings.batchCount),
                   TrendValue::Of(readings.batchTarget), inGap_};
  points_.push_back(point);
  inGap_ = false;
  if (readings.batchStatus.present) {
    status_ = readings.batchStatus.text;
    bool running = status_ == kBatch || status_ == kPrebatch;
    // A batch already running when the trend began has no known start.
    if (running_ && *running_ != running) marks_.push_back({at, running});
    running_ = running;
  }
  DropOlderThanSpan();
}

void TrendSeries::Break(TrendMs at) {
  now_ = std::max(now_, at);
  inGap_ = true;
  DropOlderThanSpan();
}

void TrendSeries::AdvanceTo(TrendMs at) {
  now_ = std::max(now_, at);
  DropOlderThanSpan();
}

void TrendSeries::DropOlderThanSpan() {
  const TrendMs oldest = now_ - span_;
  while (!points_.empty() && points_.front().time < oldest) points_.pop_front();
  while (!marks_.empty() && marks_.front().time < oldest) marks_.pop_front();
}
